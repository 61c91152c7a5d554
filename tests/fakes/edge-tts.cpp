// A stand-in for edge-tts: "--help" ends well; otherwise it writes to the
// path after "--write-media" a 48 kHz mono 16-bit WAV tone of
// TOLVANE_FAKE_VOZ_SEGUNDOS seconds (1.2345625 when unset; an MP3 name holds
// WAV bytes, which ffmpeg reads by their content) at the peak
// TOLVANE_FAKE_VOZ_AMPLITUD (8000 when unset; 0 is silence), and appends the text
// ("--text=…", or the argument after "--text") as one line to
// TOLVANE_FAKE_VOZ_LOG when that is set. Like the real program's argument
// parser, it refuses an argument after "--text" that begins with "-". With
// TOLVANE_FAKE_VOZ_FALLA set it fails as the real one does offline.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void le(FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) std::fputc(int((v >> (8 * i)) & 0xff), f);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, text;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0) return 0;
        if (std::strcmp(argv[i], "--write-media") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (std::strncmp(argv[i], "--text=", 7) == 0)
            text = argv[i] + 7;
        else if (std::strcmp(argv[i], "--text") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '-') {
                std::fputs("usage: edge-tts [-h] [-t TEXT] [-f FILE] [-v VOICE]\n"
                           "edge-tts: error: argument -t/--text: expected one argument\n",
                           stderr);
                return 2;
            }
            text = argv[++i];
        }
    }
    if (out.empty()) return 2;
    if (const char* f = std::getenv("TOLVANE_FAKE_VOZ_FALLA"); f && *f) {
        std::fputs("aiohttp.client_exceptions.ClientConnectorError: Cannot connect to host speech.platform.bing.com:443\n",
                   stderr);
        return 1;
    }
    if (const char* log = std::getenv("TOLVANE_FAKE_VOZ_LOG"); log && *log) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", text.c_str());
            std::fclose(f);
        }
    }
    const char* s = std::getenv("TOLVANE_FAKE_VOZ_SEGUNDOS");
    double seconds = s && *s ? std::atof(s) : 1.2345625;
    auto samples = uint32_t(std::llround(seconds * 48000));
    const char* a = std::getenv("TOLVANE_FAKE_VOZ_AMPLITUD");
    double amplitude = a && *a ? std::atof(a) : 8000;
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return 1;
    std::fputs("RIFF", f);
    le(f, 36 + samples * 2, 4);
    std::fputs("WAVEfmt ", f);
    le(f, 16, 4);
    le(f, 1, 2);
    le(f, 1, 2);
    le(f, 48000, 4);
    le(f, 96000, 4);
    le(f, 2, 2);
    le(f, 16, 2);
    std::fputs("data", f);
    le(f, samples * 2, 4);
    for (uint32_t i = 0; i < samples; i++) le(f, uint32_t(int16_t(amplitude * std::sin(i * 0.0576))) & 0xffff, 2);
    std::fclose(f);
    return 0;
}
