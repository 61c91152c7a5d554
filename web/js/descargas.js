// Link downloads and audio extraction in the Biblioteca tab.
