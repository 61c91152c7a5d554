#pragma once
// Screen takes in the window. WebKitGTK records a screen or a window through
// the desktop's ScreenCast portal (xdg-desktop-portal, which shows its own
// chooser) and the PipeWire stream the portal hands over; a session without
// them cannot capture, and the page is told which piece is missing rather
// than left with a refusal it cannot explain.
#include <string>
#include <vector>

namespace studio {

// The pieces of the desktop that screen capture needs and this session
// lacks, in words ("D-Bus de la sesión", "xdg-desktop-portal", "PipeWire"...);
// empty when a take can start. Asks the session bus (a few seconds at most).
std::vector<std::string> faltaParaCapturar();

// The sentence the page shows for those pieces (one or more).
std::string frasePantalla(const std::vector<std::string>& faltan);

// The script that hands the sentence to the page: it is kept as
// window.__brenkPantalla and announced as the event "brenk:pantalla".
std::string avisoPantalla(const std::string& frase);

}  // namespace studio
