-- Shared constants of this test case.
TEST_CASE = "odd_game_states"
