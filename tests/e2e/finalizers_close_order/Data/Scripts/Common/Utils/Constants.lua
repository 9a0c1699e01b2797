-- Shared constants of this test case.
TEST_CASE = "finalizers_close_order"
