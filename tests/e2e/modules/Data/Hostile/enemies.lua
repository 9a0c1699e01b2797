-- What the player's environment points require at: never run.
WriteError("HOSTILE enemies ran")
return {kind = "hostile"}
