-- Shared constants of this test case.
TEST_CASE = "exit_made_and_grave"
TITLE_SE = "Exit Teardown Test"
