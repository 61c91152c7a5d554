// Sign-in and account dialogs.
