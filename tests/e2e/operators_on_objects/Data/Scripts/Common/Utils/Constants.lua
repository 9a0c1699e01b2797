-- Shared constants of this test case.
TEST_CASE = "operators_on_objects"
