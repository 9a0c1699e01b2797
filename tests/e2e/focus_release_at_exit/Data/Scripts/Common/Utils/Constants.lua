-- Shared constants of this test case.
TEST_CASE = "focus_release_at_exit"
