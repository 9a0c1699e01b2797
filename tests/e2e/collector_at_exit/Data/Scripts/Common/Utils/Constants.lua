-- Shared constants of this test case.
TEST_CASE = "script_helpers"
