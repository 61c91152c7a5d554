// The support prompt.
