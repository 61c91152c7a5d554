// Profiles, messages, quoting a thread, and the photo and content choices of the account dialog.
