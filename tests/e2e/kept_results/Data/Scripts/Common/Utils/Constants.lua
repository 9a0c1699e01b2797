-- Shared constants of this test case.
TEST_CASE = "kept_results"
