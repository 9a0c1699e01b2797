-- Shared constants of this test case.
TEST_CASE = "desktop_no_gsettings"
