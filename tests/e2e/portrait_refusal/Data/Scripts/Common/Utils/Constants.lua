-- Shared constants of this test case.
TEST_CASE = "startup_shutdown"
