-- Shared constants of this test case.
TEST_CASE = "composed_keys"
