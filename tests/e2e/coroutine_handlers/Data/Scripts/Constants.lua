TITLE_SE = "Coroutine Handlers Test"
