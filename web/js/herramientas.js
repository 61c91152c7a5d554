// The editor's tools panel.
