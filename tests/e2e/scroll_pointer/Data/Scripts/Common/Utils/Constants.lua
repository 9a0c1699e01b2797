-- Shared constants of this test case.
TEST_CASE = "focus_pause"
