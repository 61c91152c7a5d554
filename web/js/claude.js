// The AI Film tab: work requests, films and the chat-link panels.
