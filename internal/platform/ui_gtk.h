#pragma once
// The GTK side of desktop.cpp: dialogs and the window calls, on the thread
// that runs GTK. Handles are GtkWindow pointers as integers (0: none).
#include <cstdint>
#include <string>

namespace studio {

// Whether this is the program's main thread, the one that runs GTK.
bool onMainThread();
// A message dialog over owner, run until closed; main thread only.
void gtkMessage(uintptr_t owner, const std::string& title, const std::string& text, const std::string& icon);

}  // namespace studio
