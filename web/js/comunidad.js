// The Comunidad tab.
