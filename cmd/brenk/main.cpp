#include <cstdio>

#include "base/version.h"

int main() {
    std::printf("brenk %s\n", std::string_view(studio::kVersion).data());
    return 0;
}
