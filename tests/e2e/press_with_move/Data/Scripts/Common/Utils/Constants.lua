-- Shared constants of this test case.
TEST_CASE = "press_with_move"
