-- Shared constants of this test case.
TEST_CASE = "finalizers_at_exit"
