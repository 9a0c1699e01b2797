-- Shared constants of this test case.
TEST_CASE = "refused_values"
