-- Shared constants of this test case.
TEST_CASE = "textfield_keyboard"
