-- Shared constants of this test case.
TEST_CASE = "queued_move_focus_leaves"
