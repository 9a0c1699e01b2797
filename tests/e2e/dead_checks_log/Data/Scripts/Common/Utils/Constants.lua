-- Shared constants of this test case.
TEST_CASE = "dead_checks_log"
