-- Shared constants of this test case.
TEST_CASE = "deep_sequences"
