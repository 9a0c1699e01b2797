-- Shared constants of this test case.
TEST_CASE = "handlers_set_what_fired"
