-- Shared constants of this test case.
TEST_CASE = "script_errors_named"
