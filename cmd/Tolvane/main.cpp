#include <cstdio>

#include "core/version.h"

int main() {
    std::printf("Tolvane %s\n", std::string_view(studio::kVersion).data());
    return 0;
}
