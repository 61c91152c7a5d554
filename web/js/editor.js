// The Editor tab.
