-- Shared constants of this test case.
TEST_CASE = "fixed_parts_at_exit"
