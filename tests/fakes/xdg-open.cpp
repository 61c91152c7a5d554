// A stand-in for xdg-open: appends what it was asked to open, one line each,
// to the file named by TOLVANE_FAKE_ABRIR, and ends with the exit code in
// TOLVANE_FAKE_ABRIR_CODIGO (0 when unset).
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
    const char* code = std::getenv("TOLVANE_FAKE_ABRIR_CODIGO");
    return code && *code ? std::atoi(code) : 0;
}
