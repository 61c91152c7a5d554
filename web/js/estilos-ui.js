// The style catalogue and style editor dialogs.
