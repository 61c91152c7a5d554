// Narration with a voice in the Biblioteca tab.
