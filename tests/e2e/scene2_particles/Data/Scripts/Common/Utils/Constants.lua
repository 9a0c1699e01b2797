-- Shared constants of this test case.
TEST_CASE = "scene2_particles"
TITLE_SE = "Scene Test"
