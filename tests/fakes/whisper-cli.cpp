// A stand-in for whisper.cpp's whisper-cli. It checks its arguments as the
// studio passes them ("-m" an existing model file, "-f" an existing WAV,
// "-l", "-ml 1", "-sow", "-oj", "-of" base, "-t" 1..8, "-pp"), prints
// "progress = N%" lines on standard error, and writes <base>.json in the
// program's format: the words of FAKE_WHISPER_TEXTO, in order, spread by
// their letters over the voiced stretches it finds in the 16 kHz mono WAV,
// so that their times follow the real sound (silence gives no words).
//
// FAKE_WHISPER_MODO: "fail" (10 error lines, exit 1), "hang" (waits for
// ever), "tags" (adds "[Música]", "(risas)", "*" and a lone "?"), "lento"
// (sleeps FAKE_WHISPER_RTF seconds per second of audio, 0.3 when unset),
// "raros" (adds a word timed before 0 s and a word of a megabyte).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

int usage(const std::string& why) {
    std::fprintf(stderr, "error: %s\n", why.c_str());
    return 2;
}

bool exists(const std::string& p) { return !p.empty() && access(p.c_str(), R_OK) == 0; }

// The 16-bit samples of a PCM WAV (its "data" chunk), and its rate.
bool readWav(const std::string& path, std::vector<int16_t>& samples, int& rate) {
    std::ifstream f(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    size_t at = 12;
    rate = 0;
    while (at + 8 <= b.size()) {
        std::string id = b.substr(at, 4);
        uint32_t len = u32(at + 4);
        size_t body = at + 8;
        if (id == "fmt " && body + 8 <= b.size()) rate = int(u32(body + 4));
        if (id == "data") {
            size_t end = std::min(b.size(), body + len);
            for (size_t i = body; i + 1 < end; i += 2)
                samples.push_back(int16_t(uint16_t(uint8_t(b[i])) | uint16_t(uint8_t(b[i + 1])) << 8));
            return rate > 0;
        }
        at = body + len + (len & 1);
    }
    return false;
}

struct stretch {
    double a, b;
};

// Stretches of 20 ms windows louder than the threshold, gaps under 0.25 s joined.
std::vector<stretch> voiced(const std::vector<int16_t>& s, int rate) {
    std::vector<stretch> out;
    size_t win = size_t(rate / 50);
    for (size_t i = 0; i + win <= s.size(); i += win) {
        double sum = 0;
        for (size_t k = i; k < i + win; k++) sum += double(s[k]) * s[k];
        double rms = std::sqrt(sum / double(win));
        if (rms < 300) continue;
        double a = double(i) / rate, b = double(i + win) / rate;
        if (!out.empty() && a - out.back().b < 0.25) out.back().b = b;
        else out.push_back({a, b});
    }
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    std::string model, wav, lang, base;
    bool ml = false, sow = false, oj = false, pp = false;
    int threads = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "-m") model = next();
        else if (a == "-f") wav = next();
        else if (a == "-l") lang = next();
        else if (a == "-ml") ml = next() == "1";
        else if (a == "-sow") sow = true;
        else if (a == "-oj") oj = true;
        else if (a == "-of") base = next();
        else if (a == "-t") threads = std::atoi(next().c_str());
        else if (a == "-pp") pp = true;
        else return usage("unknown argument: " + a);
    }
    if (!exists(model)) return usage("failed to load model '" + model + "'");
    if (!exists(wav)) return usage("input file not found '" + wav + "'");
    if (lang.empty() || !ml || !sow || !oj || !pp || base.empty() || threads < 1 || threads > 8)
        return usage("unexpected arguments");

    std::string modo = env("FAKE_WHISPER_MODO");
    if (modo == "fail") {
        for (int i = 1; i <= 10; i++) std::fprintf(stderr, "error line %d\n", i);
        return 1;
    }
    std::vector<int16_t> samples;
    int rate = 0;
    if (!readWav(wav, samples, rate) || rate != 16000) return usage("failed to read WAV file '" + wav + "'");
    double secs = double(samples.size()) / rate;
    std::fprintf(stderr, "whisper_init_from_file: loading model from '%s'\n\n", model.c_str());
    if (modo == "hang") {
        std::fputs("progress = 5%\n", stderr);
        for (;;) pause();
    }
    for (int p = 0; p <= 100; p += 25) {
        std::fprintf(stderr, "whisper_print_progress_callback: progress = %3d%%\n", p);
        if (modo == "lento") {
            double rtf = env("FAKE_WHISPER_RTF").empty() ? 0.3 : std::atof(env("FAKE_WHISPER_RTF").c_str());
            usleep(useconds_t(rtf * secs / 5 * 1e6));
        }
    }

    std::vector<stretch> st = voiced(samples, rate);
    std::vector<std::string> ws = words(env("FAKE_WHISPER_TEXTO"));
    struct seg {
        double a, b;
        std::string text;
    };
    std::vector<seg> segs;
    if (!st.empty() && !ws.empty()) {
        double total = 0;
        for (const auto& s : st) total += s.b - s.a;
        size_t letters = 0;
        for (const auto& w : ws) letters += w.size() + 1;
        // Each word takes its share of the voiced time, in order.
        double used = 0;
        auto place = [&](double t) {
            for (const auto& s : st) {
                if (t <= s.b - s.a) return s.a + t;
                t -= s.b - s.a;
            }
            return st.back().b;
        };
        for (const auto& w : ws) {
            double len = total * double(w.size() + 1) / double(letters);
            double a = place(used + 1e-6), b = place(used + len);
            if (b <= a) b = a + 0.05;
            segs.push_back({a, b, " " + w});
            used += len;
        }
    }
    if (modo == "tags" && !segs.empty()) {
        double t = segs.back().b;
        segs.insert(segs.begin(), {0, 0.1, " [Música]"});
        segs.push_back({t, t + 0.2, " (risas)"});
        segs.push_back({t + 0.2, t + 0.3, " *"});
        segs.insert(segs.begin() + 2, {segs[1].b, segs[1].b + 0.1, "?"});
    }
    if (modo == "raros" && !segs.empty()) {
        // A word timed before the start and a word of a megabyte.
        segs.insert(segs.begin(), {-0.5, -0.2, " antes"});
        segs.insert(segs.begin() + 2, {segs[1].b, segs[1].b + 0.1, " " + std::string(1 << 20, 'a')});
    }
    std::string json = "{\"systeminfo\":\"fake\",\"transcription\":[";
    for (size_t i = 0; i < segs.size(); i++) {
        if (i) json += ",";
        json += "{\"offsets\":{\"from\":" + std::to_string(int64_t(std::lround(segs[i].a * 1000))) +
                ",\"to\":" + std::to_string(int64_t(std::lround(segs[i].b * 1000))) + "},\"text\":" +
                quote(segs[i].text) + "}";
    }
    json += "]}";
    std::ofstream out(base + ".json", std::ios::binary);
    out << json;
    return out ? 0 : 1;
}
