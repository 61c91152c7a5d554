// The Generar tab.
