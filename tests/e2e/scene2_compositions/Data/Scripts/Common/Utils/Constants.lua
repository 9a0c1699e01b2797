-- Shared constants of this test case.
TEST_CASE = "scene2_compositions"
TITLE_SE = "Scene Test"
