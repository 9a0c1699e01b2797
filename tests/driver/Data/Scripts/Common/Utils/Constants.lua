-- Shared constants of the random driver.
TEST_CASE = "random_driver"
TITLE_SE = "Random Driver"
IS_COLLECTORS_EDITION = false
