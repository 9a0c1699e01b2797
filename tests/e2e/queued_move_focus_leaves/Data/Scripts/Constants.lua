TITLE_SE = "Queued Move Test"
