WriteError("HOSTILE onlyhere ran")
return {}
