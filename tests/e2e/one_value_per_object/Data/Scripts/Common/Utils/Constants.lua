-- Shared constants of this test case.
TEST_CASE = "one_value_per_object"
