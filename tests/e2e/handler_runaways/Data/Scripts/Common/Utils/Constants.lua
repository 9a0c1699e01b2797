-- Shared constants of this test case.
TEST_CASE = "handler_runaways"
