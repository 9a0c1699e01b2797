-- Shared constants of this test case.
TEST_CASE = "app_lua_api"
