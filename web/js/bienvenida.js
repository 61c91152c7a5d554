// The first-run welcome.
