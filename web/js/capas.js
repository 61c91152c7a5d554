// Capture of animated layer frames.
