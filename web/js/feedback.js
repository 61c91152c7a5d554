// The feedback dialog and the failure counter of the call function.
