// libFuzzer entry for the plan and action validators. The normal build makes
// its replay form (build/bin/plan_fuzzer, below). With a clang whose standard
// library has std::expected (clang 16 or later), built against a studio
// library compiled with the same sanitizers:
//
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined
//       -Iinternal/studio -Iinternal tests/fuzz/plan_fuzzer.cpp
//       <studio library> $(pkg-config --cflags --libs re2 libutf8proc) -o plan_fuzzer
//   ./plan_fuzzer -max_len=65536 corpus/
//
// With g++ and -DFUZZER_REPLAY it replays the files named on the command
// line instead (a crash found elsewhere, or a corpus):
//
//   g++ -std=c++2b -DFUZZER_REPLAY -fsanitize=address,undefined -Iinternal/studio -Iinternal -Itests
//       tests/fuzz/plan_fuzzer.cpp build/libstudio.a $(pkg-config --libs re2 libutf8proc)
//
// The bounded, seeded run that always goes with the tests is
// tests/acciones/fuzz_test.cpp.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "acciones/catalogo.h"
#include "acciones/film.h"
#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    studio::acciones::Plan plan;
    (void)studio::decodeJsonInto(text, plan);  // a partly decoded plan is validated too
    (void)plan.Validar();
    if (auto again = studio::marshal(plan)) (void)studio::decodeJson<studio::acciones::Plan>(*again);

    studio::acciones::Accion accion;
    (void)studio::decodeJsonInto(text, accion);
    (void)accion.Validar();
    return 0;
}

#ifdef FUZZER_REPLAY
#include "fuzz/replay.h"
#endif
