// Person analysis inside the web view.
