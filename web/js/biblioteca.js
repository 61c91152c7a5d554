// The Biblioteca tab.
