TITLE_SE = "Exit Test"
