// A stand-in for xdg-open: appends what it was asked to open, one line each,
// to the file named by TOLVANE_FAKE_ABRIR, and ends with the exit code in
// TOLVANE_FAKE_ABRIR_CODIGO (0 when unset), writing TOLVANE_FAKE_ABRIR_RUIDO
// to its outputs first when set.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* log = std::getenv("TOLVANE_FAKE_ABRIR");
    if (log && *log) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", argc > 1 ? argv[1] : "");
            std::fclose(f);
        }
    }
    // Noise on both outputs, the last piece without a line end, as an opener
    // that finds no browser writes.
    const char* noise = std::getenv("TOLVANE_FAKE_ABRIR_RUIDO");
    if (noise && *noise) {
        std::fprintf(stdout, "%s\n%s", noise, noise);
        std::fprintf(stderr, "%s: %s\n%s", argv[0], noise, noise);
    }
    const char* code = std::getenv("TOLVANE_FAKE_ABRIR_CODIGO");
    return code && *code ? std::atoi(code) : 0;
}
