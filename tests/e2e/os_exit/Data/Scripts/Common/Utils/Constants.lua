-- Shared constants of this test case.
TEST_CASE = "os_exit"
