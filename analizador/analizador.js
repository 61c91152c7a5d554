// The analyser page's script: runs the vision packages served under "mp/" on
// the frames the window posts. Until it answers, the window's analysis driver
// waits and reports that the analyser did not start.
