-- Shared constants of this test case.
TEST_CASE = "library_finalizer_at_exit"
