-- Shared constants of this test case.
TEST_CASE = "calls_at_exit"
