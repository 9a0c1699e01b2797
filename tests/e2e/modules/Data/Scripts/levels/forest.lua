return {kind = "the forest level"}
