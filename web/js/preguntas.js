// The questions and help side of the Comunidad tab.
