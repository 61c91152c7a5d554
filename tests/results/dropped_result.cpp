// Built by the test "dropped_result", which expects the build to fail: a
// Result that nobody looks at is refused by the compiler.
#include "base/error.h"

studio::Result<void> step() {
    return {};
}

void caller() {
    step();
}
