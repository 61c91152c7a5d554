// The object selector dialog.
