// The version notice.
