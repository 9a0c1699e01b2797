-- Shared constants of this test case.
TEST_CASE = "players_folder_taken"
