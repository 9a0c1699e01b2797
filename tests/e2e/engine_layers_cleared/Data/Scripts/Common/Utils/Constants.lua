-- Shared constants of this test case.
TEST_CASE = "engine_layers_cleared"
