-- Shared constants of this test case.
TEST_CASE = "many_voice_lines"
