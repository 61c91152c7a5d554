// The export dialog.
