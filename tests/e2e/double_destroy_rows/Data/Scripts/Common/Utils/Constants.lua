-- Shared constants of this test case.
TEST_CASE = "double_destroy_rows"
