-- Shared constants of this test case.
TEST_CASE = "error_values"
