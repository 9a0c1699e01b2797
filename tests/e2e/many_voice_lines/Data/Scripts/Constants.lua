-- Any value but nil and false selects the collector's edition, 0 included.
IS_COLLECTORS_EDITION = 0
