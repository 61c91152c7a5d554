#pragma once
// Files fetched from the internet by the installers: each arrives under a
// temporary name and replaces its destination only when the transfer is
// complete and, for a pinned file, only when its SHA-256 is the expected one.
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace studio {

// A fraction from 0 to 1 of what has arrived.
using ProgresoDescarga = std::function<void(double)>;

// The SHA-256 of a file's whole content, streamed, as 64 lower-case hex digits;
// the error of opening or reading it unchanged.
Result<std::string> sha256File(const std::string& path);

// The host of a web address (with its port when it carries one), to name the
// source of a file in messages; "internet" when there is none.
std::string hostOf(std::string_view url);
// The same host without its port ("127.0.0.1" of "http://127.0.0.1:8080/x").
std::string hostNameOf(std::string_view url);

// One GET into dest through dest + ".part", limitSeconds covering the whole
// exchange; the file ends up executable. A cut transfer leaves no ".part"
// and the old dest untouched.
Result<void> downloadFileTope(const Context& ctx, const std::string& url, const std::string& dest, double limitSeconds,
                              const ProgresoDescarga& progress = nullptr);

// downloadFileTope (15 minutes) into dest + ".verificar", moved onto dest
// only when its digest equals want (hexadecimal, either case).
Result<void> downloadVerified(const Context& ctx, const std::string& url, const std::string& dest,
                              std::string_view want, const ProgresoDescarga& progress = nullptr);

}  // namespace studio
