WriteInfo("the composition file exits with 7")
os.exit(7)
WriteError("check FAILED: the composition file went on after os.exit")
