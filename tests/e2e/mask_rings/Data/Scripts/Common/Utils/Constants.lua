-- Shared constants of this test case.
TEST_CASE = "close_handler_at_exit"
