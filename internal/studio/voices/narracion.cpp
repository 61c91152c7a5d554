#include "voices/narracion.h"

#include <cstdlib>
#include <mutex>
#include <regex>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "platform/process.h"

namespace studio {

namespace {

bool edgeVoice(const std::string& v) {
    static const std::regex re("^[a-z]{2,3}-[A-Z]{2}-[A-Za-z]+Neural$");
    return std::regex_match(v, re);
}

bool speedOK(const std::string& s) {
    static const std::regex re("^[+-][0-9]{1,2}%$");
    return std::regex_match(s, re);
}

bool wordChar(unsigned char c) {
    return std::isalnum(c) || c == '_';
}

// Every whole word "Claude" becomes "Clod", which the service pronounces well.
std::string pronunciable(const std::string& t) {
    std::string out;
    const std::string w = "Claude";
    for (size_t i = 0; i < t.size();) {
        bool start = i == 0 || !wordChar(static_cast<unsigned char>(t[i - 1]));
        bool end = i + w.size() >= t.size() || !wordChar(static_cast<unsigned char>(t[i + w.size()]));
        if (start && t.compare(i, w.size(), w) == 0 && end) {
            out += "Clod";
            i += w.size();
        } else {
            out += t[i++];
        }
    }
    return out;
}

}  // namespace

Result<std::vector<std::string>> edgeTTSCommand(const Context& ctx) {
    static std::mutex mu;
    static std::vector<std::string> found;
    std::lock_guard lk(mu);
    if (!found.empty()) return found;
    std::vector<std::vector<std::string>> candidates;
    if (const char* e = std::getenv("BRENK_EDGE_TTS"); e && *e) candidates.push_back({e});
    if (auto p = lookPath("edge-tts")) candidates.push_back({*p});
    for (const char* py : {"py", "python", "python3"}) {
        if (auto p = lookPath(py)) candidates.push_back({*p, "-m", "edge_tts"});
    }
    for (const auto& c : candidates) {
        auto [tctx, cancel] = withTimeout(ctx, 20);
        CancelOnExit stop{cancel};
        ProcessSpec s;
        s.path = c[0];
        s.args.assign(c.begin() + 1, c.end());
        s.args.push_back("--help");
        s.out = Output::discard();
        s.err = Output::discard();
        if (runProcess(tctx, std::move(s)).ok()) {
            found = c;
            return found;
        }
    }
    return fail("la voz en línea requiere edge-tts. Revisa el módulo de voz o elige una voz local en Biblioteca");
}

Result<Narracion> NarrateVoz(Core& core, const Context& ctx, std::string_view textoIn, std::string_view nombre,
                             std::string_view vozIn, std::string_view velocidadIn) {
    std::string texto = trimSpace(textoIn);
    if (texto.empty()) return fail("el texto está vacío");
    if (runeCount(texto) > 3000) return fail("el texto tiene más de 3000 caracteres; pártelo en varias narraciones");
    if (core.ff().ffmpeg.empty() || core.ff().ffprobe.empty()) return fail(kSinFFmpeg);
    std::string voz = trimSpace(vozIn), velocidad = trimSpace(velocidadIn);
    if (velocidad.empty()) velocidad = "+0%";
    if (!speedOK(velocidad)) return fail(Errorf("velocidad inválida: %s (por ejemplo -8%% o +5%%)", velocidad));
    std::string tmp = core.WS.Hidden("tmp");
    TRY(mkdirAll(tmp, 0755));
    std::string lower = toLowerASCII(voz);
    if (lower == "chatterbox" || hasPrefix(lower, "chatterbox:") || lower == "voicebox" ||
        hasPrefix(lower, "voicebox:"))
        return fail(Errorf("la voz propia %s todavía no está en esta versión de Tolvane", voz));
    if (voz == "local-es") return fail("falta el narrador local en español");

    Narracion n;
    n.voz = voz.empty() ? kVozSintetica : voz;
    if (!edgeVoice(n.voz))
        return fail(Errorf("voz inválida: %s (por ejemplo %s, o voicebox para tu voz clonada)", n.voz, kVozSintetica));
    std::vector<std::string> cmd = TRY(edgeTTSCommand(ctx));
    std::string mp3 = pathJoin(tmp, "voz-" + randHex(4) + ".mp3");
    struct Borrar {
        std::string p;
        ~Borrar() { std::remove(p.c_str()); }
    } borrar{mp3};
    {
        auto [tctx, cancel] = withTimeout(ctx, 120);
        CancelOnExit stop{cancel};
        ProcessSpec s;
        s.path = cmd[0];
        s.args.assign(cmd.begin() + 1, cmd.end());
        // The text in the same argument as its option: a text that begins
        // with "-" would otherwise read as an option of its own.
        for (std::string a : std::vector<std::string>{"--voice", n.voz, "--rate=" + velocidad,
                                                      "--text=" + pronunciable(texto), "--write-media", mp3})
            s.args.push_back(a);
        s.env = {{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}};
        s.out = Output::collect();
        s.err = Output::collect();
        auto r = runProcess(tctx, std::move(s));
        if (!r.ok() || !fileExists(mp3)) {
            auto lines = split(trimSpace(r.out + "\n" + r.err), "\n");
            std::string last = lines.empty() ? "" : trimSpace(lines.back());
            if (last.empty() && !r.ok()) last = r.status.error().text();
            return fail(Errorf("edge-tts no pudo generar la voz (¿hay internet?): %s", last));
        }
    }
    std::string audios = core.WS.Folder("audios");
    TRY(mkdirAll(audios, 0755));
    std::string name = trimSpace(nombre).empty() ? "Narración" : SafeName(nombre);
    std::string final = TRY(UniquePath(audios, name + ".wav"));
    std::string part = final + ".part.wav";
    auto conv = core.ff().RunProgressEspera(
        ctx, tmp, {}, 0, {"-y", "-i", mp3, "-ac", "1", "-ar", "48000", "-c:a", "pcm_s16le", part}, 0);
    if (!conv) {
        std::remove(part.c_str());
        std::remove(final.c_str());
        return fail(Errorf("no pude convertir la voz: %w", conv.error()));
    }
    if (std::rename(part.c_str(), final.c_str()) != 0) {
        int e = errno;
        std::remove(part.c_str());
        std::remove(final.c_str());
        return fail(pathError("rename", final, e));
    }
    auto info = TRY(core.ff().Probe(ctx, final));
    n.duracion = info.duration;
    n.archivo = TRY(core.WS.Rel(final));
    core.Bump();
    return n;
}

}  // namespace studio
