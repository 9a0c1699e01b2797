-- Shared constants of this test case.
TEST_CASE = "message_window"
