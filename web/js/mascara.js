// The mask painter dialog.
