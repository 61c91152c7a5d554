#pragma once
// The replay form of a libFuzzer entry, which the normal build makes of each
// fuzzer: main runs the entry once over each file named on the command line
// (a crash found elsewhere, or a corpus). Included by a fuzzer built with
// FUZZER_REPLAY defined, after its entry.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        auto data = studio::readFile(argv[i]);
        if (!data) {
            std::fprintf(stderr, "%s: %s\n", argv[i], data.error().text().c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data->data()), data->size());
        std::printf("%s: ok\n", argv[i]);
    }
    return 0;
}
