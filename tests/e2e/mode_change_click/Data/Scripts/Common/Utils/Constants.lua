-- Shared constants of this test case.
TEST_CASE = "mode_change_click"
TITLE_SE = "Mode Change Click Test"
