// Built by the test "checked_format": formats whose verbs fit their
// arguments, and formats made at run time through runtimeFormat, build.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/gofmt.h"
#include "base/log.h"

using namespace studio;

std::string caller(const Error& err, const std::string& name, std::string_view word, const char* c, double s,
                   int64_t n, uint64_t u, bool b, const std::string& made) {
    std::string out = Sprintf("%s %q %v %x %5.2s|%-4s", name, word, c, name, name, "ab");
    out += Sprintf("%d %v %x %X %05d %c %q %+d", n, u, n, u, n, 241, 'a' + 0, n);
    out += Sprintf("%.2f %g %v %e %6.1f %G", s, s, s, s, 1.5f, s);
    out += Sprintf("%t %v %v %%", b, b, nullptr);
    out += Sprintf("%*d|%-*s|%.*f", 4, n, u, name, 2, s);
    out += Sprintf("sin verbos");
    out += Errorf("%s: %w", name, err).text() + Errorf("%v %s %q", err, err, err).text();
    out += Sprintf(runtimeFormat(made), name, n);
    logInfo("%s en el puerto %d", name, n);
    logDebug(runtimeFormat(made), err);
    return out;
}
