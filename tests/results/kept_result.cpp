// Built by the test "kept_result": a Result looked at, or dropped on purpose
// with (void), compiles.
#include "base/error.h"

studio::Result<int> step() {
    return 1;
}

int caller() {
    (void)step();
    auto r = step();
    return r ? *r : 0;
}
