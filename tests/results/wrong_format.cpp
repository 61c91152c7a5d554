// Built by the tests "wrong_format_<case>", each with its CASE_<case>
// defined; each expects the build to stop at the format check, which names
// what it found: a format whose verbs do not fit its arguments never builds.
#include <string>

#include "base/gofmt.h"
#include "base/log.h"

using namespace studio;

void caller(const Error& err, const std::string& name, double seconds) {
#if defined(CASE_number_of_text)
    Sprintf("%d clips", name);
#elif defined(CASE_text_of_number)
    Sprintf("proyecto %s", 3);
#elif defined(CASE_number_of_float)
    Sprintf("%d s", seconds);
#elif defined(CASE_float_of_number)
    Sprintf("%.2f s", 3);
#elif defined(CASE_wrap_of_text)
    Errorf("no pude abrir %s: %w", name, name);
#elif defined(CASE_text_of_bool)
    Sprintf("listo: %s", true);
#elif defined(CASE_too_few)
    Errorf("%s: %w", err);
#elif defined(CASE_too_many)
    Sprintf("proyecto %s", name, 2);
#elif defined(CASE_unknown_verb)
    Sprintf("%y", 1);
#elif defined(CASE_ends_in_percent)
    Sprintf("al 100%");
#elif defined(CASE_star_of_text)
    Sprintf("%*d", name, 3);
#elif defined(CASE_log_line)
    logWarning("exportar %d: %v", name, err);
#elif defined(CASE_format_not_literal)
    Sprintf(name, 1);
#else
#error "no CASE_ defined"
#endif
}
