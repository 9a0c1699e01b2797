-- Shared constants of this test case.
TEST_CASE = "keyboard_layouts"
