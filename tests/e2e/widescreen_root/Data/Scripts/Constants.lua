-- Shared constants of this test case.
TEST_CASE = "widescreen_root"
IS_COLLECTORS_EDITION = false
