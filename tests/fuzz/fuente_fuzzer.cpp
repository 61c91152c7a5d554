// libFuzzer entry for the reader of a font's family name, which takes the
// bytes of any file a style carries. The normal build makes its replay form
// (build/bin/fuente_fuzzer, below). With a clang whose standard library has
// std::expected (clang 16 or later), built against a studio library compiled
// with the same sanitizers:
//
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined
//       -Iinternal/studio -Iinternal tests/fuzz/fuente_fuzzer.cpp
//       <studio library> $(pkg-config --cflags --libs re2 libutf8proc) -o fuente_fuzzer
//   ./fuente_fuzzer -max_len=65536 corpus/    (seed it with a few .ttf and .otf files)
//
// With g++ and -DFUZZER_REPLAY it replays the files named on the
// command line instead (a crash found elsewhere, or a corpus). The bounded,
// seeded run that always goes with the tests is in tests/styles/revision_test.cpp.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "styles/revision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)studio::familiaFuente(bytes);
    return 0;
}

#ifdef FUZZER_REPLAY
#include "fuzz/replay.h"
#endif
