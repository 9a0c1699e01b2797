-- Shared constants of this test case.
TEST_CASE = "initgame_error"
