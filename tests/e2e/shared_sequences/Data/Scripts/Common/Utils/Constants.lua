-- Shared constants of this test case.
TEST_CASE = "shared_sequences"
