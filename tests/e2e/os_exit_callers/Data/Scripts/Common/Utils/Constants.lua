-- Shared constants of this test case.
TEST_CASE = "os_exit_callers"
if os.getenv("QELT_E2E_WAY") == "constants" then
    WriteInfo("the constants exit with 9")
    os.exit(9)
    WriteError("check FAILED: the constants went on after os.exit")
end
