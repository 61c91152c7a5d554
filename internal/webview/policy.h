#pragma once
// What the browser inside the window may do: which permission requests it
// grants, and which addresses the window itself may show. Both rules hang on
// one origin, the program's own ("http://127.0.0.1:<port>/").
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace studio {

// Kinds of permission request the browser tells apart.
inline constexpr uint32_t kPermissionMicrophone = 1;
inline constexpr uint32_t kPermissionCamera = 2;
inline constexpr uint32_t kPermissionClipboardRead = 6;
// A screen or a window to record (getDisplayMedia); a number of our own,
// since WebView2 gives screen capture none.
inline constexpr uint32_t kPermissionScreen = 100;
// Every other request (place, notices, pointer lock ...).
inline constexpr uint32_t kPermissionOther = 0;

// States of a permission: refused unless the table allows it. Ask: granted
// once the person chose what to share (the desktop's own chooser).
inline constexpr uint32_t kPermissionDefault = 0;
inline constexpr uint32_t kPermissionAllow = 1;
inline constexpr uint32_t kPermissionAsk = 2;

struct Permissions {
    // Kind to state; a kind that is not in the table is refused.
    std::map<uint32_t, uint32_t> permissions;
    // The only origin an allow holds for: the page's address must begin with
    // it. Empty: nothing is granted.
    std::string PermissionOrigin;

    void SetPermission(uint32_t kind, uint32_t state) { permissions[kind] = state; }
    // The state a request of this kind gets from the page now at uri: the
    // table's allow or ask on the origin, else refused.
    uint32_t Decide(uint32_t kind, std::string_view uri) const;
};

// Whether uri lies on the origin ("http://127.0.0.1:47831/" and the like);
// never for an empty origin.
bool onOrigin(std::string_view origin, std::string_view uri);
// An address the default browser may be handed: http or https.
bool isWebAddress(std::string_view uri);
// A blob: address made by a page of the origin (the page's own downloads).
bool blobDeOrigen(std::string_view origin, std::string_view uri);

// The file name a download of the window is saved under, for the n-th
// candidate: the last part of the name suggested (never a folder, never
// hidden; "descarga" when nothing is left), with " (n)" before its
// extension from the second candidate on.
std::string nombreDescarga(std::string_view sugerido, int n);

}  // namespace studio
