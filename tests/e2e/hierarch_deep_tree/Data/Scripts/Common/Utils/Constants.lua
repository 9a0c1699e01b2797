-- Shared constants of this test case.
TEST_CASE = "hierarch_deep_tree"
