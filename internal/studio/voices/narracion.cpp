/*
 * Turns a text into speech with one of four engines and either stores it as a WAV in the audios
 * folder or hands back a short preview in memory. narrateVoz is the centre: it checks the input,
 * tries Chatterbox, Voicebox and then espeak-ng or edge-tts, and the first engine to leave a path
 * in the temporary audio file ends the search. An engine the caller named must work or the call
 * fails, while one taken from the saved settings may give way to the next with a notice.
 * NarrateVoz and audioMuestra both go through it, and the edge-tts command is found once and
 * shared under a mutex.
 */
#include "voices/narracion.h"

#include <cstdlib>
#include <mutex>
#include <regex>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/config.h"
#include "core/core.h"
#include "core/reparaciones.h"
#include "platform/process.h"
#include "voices/cbservidor.h"
#include "voices/chatterbox.h"
#include "voices/muestras.h"
#include "voices/pcm.h"
#include "voices/voicebox.h"

namespace studio {

namespace {

// Compared with runeCount, so the limit is in code points and accented letters count once.
constexpr size_t kMaxLetras = 3000;
constexpr double kEdgeSeconds = 120;
constexpr double kLocalSeconds = 45;
constexpr double kProbarSeconds = 20;
constexpr double kVocesLocalesSeconds = 10;
// Text because it goes straight into ffmpeg's arguments. At 48 kHz mono and 16 bits, 12 s is at
// most 1,152,000 bytes of samples held in memory.
constexpr const char* kMuestraSegundos = "12";
constexpr int64_t kMaxClip = 524288;
constexpr size_t kMaxRestoMuestra = 256;
constexpr const char* kFraseMuestra = "El calor del sol convierte el agua del río en vapor.";
constexpr const char* kNotaVoces =
    "Para narrar con la voz propia: --voz chatterbox:<voz> (Chatterbox, en este equipo; agrega :en o :pt para otro "
    "idioma), --voz voicebox (la elegida en Voicebox) o --voz voicebox:<nombre>. Solo la voz propia o con permiso de "
    "quien habla.";

// Accepts names shaped like "es-MX-DaliaNeural". narrateVoz calls it last, so it also turns away
// any voice name that no other engine claimed.
bool edgeVoice(const std::string& v) {
    static const std::regex re("^[a-z]{2,3}-[A-Z]{2}-[A-Za-z]+Neural$");
    return std::regex_match(v, re);
}

// The sign is required and there are one or two digits, so "-8%" and "+0%" pass while "5%" and
// "+100%" do not.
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
        // The length comparison comes first so that t[i + 6] is read only inside the text.
        // "Claude's" becomes "Clod's" because the apostrophe ends the word, while "Claudette"
        // stays as it is.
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

// The local narrator's pace in words per minute for a speed.
std::string palabrasPorMinuto(const std::string& velocidad) {
    // Only these two exact strings change the pace; any other accepted speed, such as "+5%", gives
    // 158.
    if (velocidad == "-10%") return "143";
    if (velocidad == "+10%") return "174";
    return "158";
}

// A temporary file of the engines, removed when the narration returns.
struct Temporal {
    std::string path;
    Temporal() = default;
    // Copying is disabled because two owners of one path would both delete it.
    Temporal(const Temporal&) = delete;
    Temporal& operator=(const Temporal&) = delete;
    ~Temporal() {
        // The path is empty until an engine is chosen, so an early return removes nothing.
        if (!path.empty()) std::remove(path.c_str());
    }
};

// Writes the WAV with espeak-ng, within 45 s or the caller's own limit if that ends first. Both
// output streams are discarded, so the resulting file is part of the test for success.
Result<void> vozLocalES(const Context& ctx, const std::string& texto, const std::string& velocidad,
                        const std::string& wav) {
    auto [tctx, cancel] = withTimeout(ctx, kLocalSeconds);
    CancelOnExit stop{cancel};
    ProcessSpec s;
    s.path = "espeak-ng";
    // The text comes on standard input as UTF-8, so no text reads as an option.
    s.args = {"-v", "es-419", "-s", palabrasPorMinuto(velocidad), "-b", "1", "-w", wav, "--stdin"};
    s.in = Input::fromText(texto);
    s.out = Output::discard();
    s.err = Output::discard();
    auto r = runProcess(tctx, std::move(s));
    auto hecho = pathStamp(wav);
    // A plain PCM WAV header takes 44 bytes, so a file of that size or less holds no sound even if
    // the program reported success.
    if (!r.ok() || !hecho || hecho->size <= 44)
        return fail("no se pudo generar voz local en español. Revisa el módulo de voz");
    return {};
}

// cmd must hold at least the program, as edgeTTSCommand returns it; the rest are arguments that go
// before the voice options. The speed is joined to its option because a value such as "-8%" would
// otherwise look like an option.
Result<void> vozEdge(const Context& ctx, const std::vector<std::string>& cmd, const std::string& voz,
                     const std::string& velocidad, const std::string& texto, const std::string& mp3) {
    auto [tctx, cancel] = withTimeout(ctx, kEdgeSeconds);
    CancelOnExit stop{cancel};
    ProcessSpec s;
    s.path = cmd[0];
    s.args.assign(cmd.begin() + 1, cmd.end());
    // The text in the same argument as its option: a text that begins with
    // "-" would otherwise read as an option of its own.
    for (std::string a : std::vector<std::string>{"--voice", voz, "--rate=" + velocidad,
                                                  "--text=" + pronunciable(texto), "--write-media", mp3})
        s.args.push_back(a);
    // Makes Python read and write UTF-8 whatever the system's locale, so accents in its messages
    // survive.
    s.env = {{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}};
    s.out = Output::collect();
    s.err = Output::collect();
    auto r = runProcess(tctx, std::move(s));
    // A clean exit is not enough: the MP3 must exist too. Its name is new for this call, so a file
    // found there was not left by an earlier narration.
    if (r.ok() && fileExists(mp3)) return {};
    // stderr is put last so that its final line wins; when it is empty, trimming leaves the last
    // line of stdout. If both are empty, the process's own error is used.
    std::string last = lastLine(r.out + "\n" + r.err);
    if (last.empty() && !r.ok()) last = r.status.error().text();
    return fail(Errorf("edge-tts no pudo generar la voz (¿hay internet?): %s", last));
}

// At most 12 s of the voice as 48 kHz mono samples, trimmed to what is
// audible, as WAV bytes.
Result<std::string> muestraEnMemoria(const Core& core, const Context& ctx, const std::string& audio) {
    // ffmpeg sends headerless 16-bit samples to its standard output, so they can be trimmed
    // directly and the WAV header is added only afterwards, for the final length.
    const FF& ff = core.ff();
    std::string raw = TRY(ff.run(ctx, ff.ffmpeg,
                                 {"-v", "error", "-i", audio, "-t", kMuestraSegundos, "-ac", "1", "-ar", "48000", "-f",
                                  "s16le", "pipe:1"}));
    std::vector<int16_t> voz = TRY(recortarVoz(muestrasPCM(raw)));
    return wavPCM(voz);
}

// Converts the engine's audio to 48 kHz mono PCM in the audios folder and fills in the duration
// and relative path of n. It works on a partial file first, so the final name never shows a
// half-written conversion.
Result<void> guardarNarracion(Core& core, const Context& ctx, const std::string& tmp, const std::string& audio,
                              std::string_view nombre, Narracion& n) {
    std::string audios = core.WS.Folder("audios");
    TRY(mkdirAll(audios, 0755));
    std::string name = trimSpace(nombre).empty() ? "Narración" : SafeName(nombre);
    std::string final = TRY(UniquePath(audios, name + ".wav"));
    // It sits beside the final file so that the rename stays within one file system, and it keeps
    // the .wav ending because ffmpeg picks the container from it.
    std::string part = final + ".part.wav";
    auto conv = core.ff().RunProgressEspera(
        ctx, tmp, {}, 0, {"-y", "-i", audio, "-ac", "1", "-ar", "48000", "-c:a", "pcm_s16le", part}, 0);
    if (!conv) {
        std::remove(part.c_str());
        std::remove(final.c_str());
        return fail(Errorf("no pude convertir la voz: %w", conv.error()));
    }
    if (std::rename(part.c_str(), final.c_str()) != 0) {
        // errno is saved before the removals, which could overwrite it.
        int e = errno;
        std::remove(part.c_str());
        std::remove(final.c_str());
        return fail(pathError("rename", final, e));
    }
    // The duration is read from the finished file, so it describes what was stored and not the
    // engine's temporary audio.
    auto info = TRY(core.ff().Probe(ctx, final));
    n.duracion = info.duration;
    n.archivo = TRY(core.WS.Rel(final));
    core.Bump();
    return {};
}

}  // namespace

std::string pythonVozLocalDe(const Edition& edition) {
    if (!edition.portable) return "";
    return pathJoin(directorioPrueba("Voz"), "bin", "python3");
}

// Returns the first candidate that can run "--help", which shows that edge-tts starts without
// asking it for any speech. The order is the environment variable, the bundled Python, edge-tts on
// the path, and then each Python found there with the module.
Result<std::vector<std::string>> edgeTTSCommand(const Context& ctx, const std::string& vozLocal) {
    static std::mutex mu;
    static std::vector<std::string> found;
    // Held through the probes, so simultaneous callers wait for one search instead of starting
    // their own. A success is kept for the life of the process; a failure is not, so installing
    // edge-tts takes effect on the next call.
    std::lock_guard lk(mu);
    if (!found.empty()) return found;
    std::vector<std::vector<std::string>> candidates;
    if (const char* e = std::getenv("BRENK_EDGE_TTS"); e && *e) candidates.push_back({e});
    // -I keeps the user's Python variables and packages out of the bundled interpreter, and -B
    // stops it writing bytecode files into its folder.
    if (!vozLocal.empty() && fileExists(vozLocal)) candidates.push_back({vozLocal, "-I", "-B", "-m", "edge_tts"});
    if (auto p = lookPath("edge-tts")) candidates.push_back({*p});
    for (const char* py : {"py", "python", "python3"}) {
        if (auto p = lookPath(py)) candidates.push_back({*p, "-m", "edge_tts"});
    }
    for (const auto& c : candidates) {
        auto [tctx, cancel] = withTimeout(ctx, kProbarSeconds);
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
    return fail(
        "la voz en línea necesita edge-tts, que no está en este equipo: instálalo en una terminal con «sudo apt install "
        "pipx» y «pipx install edge-tts» y vuelve a narrar, o elige en «Voz» una voz de Chatterbox o de Voicebox");
}

// False also when espeak-ng is missing, fails or takes over 10 s. Plain "es" is not enough, since
// vozLocalES asks for "es-419" by name.
bool localES(const Context& ctx) {
    auto [tctx, cancel] = withTimeout(ctx, kVocesLocalesSeconds);
    CancelOnExit stop{cancel};
    ProcessSpec s;
    s.path = "espeak-ng";
    s.args = {"--voices=es"};
    s.err = Output::discard();
    auto r = runProcess(tctx, std::move(s));
    if (!r.ok()) return false;
    // Columns: priority, language, age and gender, name, file, others.
    for (const auto& line : split(r.out, "\n")) {
        auto cols = fields(line);
        if (cols.size() > 1 && cols[1] == "es-419") return true;
    }
    return false;
}

Result<Narracion> NarrateVoz(const Narrador& n, const Context& ctx, std::string_view texto, std::string_view nombre,
                             std::string_view voz, std::string_view velocidad) {
    return narrateVoz(n, ctx, texto, nombre, voz, velocidad, nullptr);
}

// A null preview means the result is stored in the audios folder; otherwise the WAV bytes go to
// *preview, nothing is stored there, and the duration and file of the result stay unset.
Result<Narracion> narrateVoz(const Narrador& nr, const Context& ctx, std::string_view textoIn,
                             std::string_view nombre, std::string_view vozIn, std::string_view velocidadIn,
                             std::string* preview) {
    Core& core = *nr.core;
    std::string texto = trimSpace(textoIn);
    if (texto.empty()) return fail("el texto está vacío");
    if (runeCount(texto) > kMaxLetras)
        return fail("el texto tiene más de 3000 caracteres; pártelo en varias narraciones");
    if (core.ff().ffmpeg.empty() || core.ff().ffprobe.empty()) return fail(kSinFFmpeg);
    std::string voz = trimSpace(vozIn), velocidad = trimSpace(velocidadIn);
    if (velocidad.empty()) velocidad = "+0%";
    if (!speedOK(velocidad)) return fail(Errorf("velocidad inválida: %s (por ejemplo -8%% o +5%%)", velocidad));
    std::string tmp = core.WS.Hidden("tmp");
    TRY(mkdirAll(tmp, 0755));
    Config cfg = core.Store ? core.Store->Config() : Config{};
    // Lower case serves only to recognise the engine's prefix; sample and profile names are cut
    // from voz, which keeps their letter case.
    std::string lower = toLowerASCII(voz);
    Narracion n;
    Temporal audio;

    // 1. Chatterbox: asked for, or the chosen sample when no voice was named.
    bool cbExplicita = lower == "chatterbox" || hasPrefix(lower, "chatterbox:");
    // The saved sample counts only while the engine is installed; otherwise the choice passes
    // silently to the next engine.
    bool cbImplicita = voz.empty() && !cfg.VozChatterbox.empty() && cbListo();
    if (cbExplicita || cbImplicita) {
        std::string muestra = cfg.VozChatterbox, idioma = "es";
        if (cbExplicita) {
            // The added colons guarantee that partes[1] and partes[2] exist: "chatterbox" gives
            // two empty parts, and "chatterbox:Ana:en" gives "Ana" and "en".
            auto partes = splitN(voz + "::", ":", 4);
            muestra = trimSpace(partes[1]);
            idioma = trimSpace(partes[2]);
            if (muestra.empty()) muestra = cfg.VozChatterbox;
        }
        auto hecho = vozChatterbox(core, *nr.cb, ctx, muestra, idioma, texto);
        if (hecho) {
            // Handing the path to audio makes this call the one that deletes the engine's file, on
            // every later return.
            audio.path = *hecho;
            n.voz = "chatterbox:" + (muestra.empty() ? std::string("voz de ejemplo") : muestra);
            if (velocidad != "+0%") n.aviso = "La voz de Chatterbox no cambia de velocidad; se dejó como salió.";
        } else if (cbExplicita) {
            return fail(hecho.error());
        } else {
            n.aviso = "No se pudo usar tu voz de Chatterbox (" + hecho.error().text() + "): se usó otra voz.";
        }
    }

    // 2. Voicebox: asked for, or the chosen profile when no voice was named.
    bool vbExplicita = lower == "voicebox" || hasPrefix(lower, "voicebox:");
    bool vbImplicita = voz.empty() && !cfg.VozPerfil.empty();
    if (audio.path.empty() && (vbExplicita || vbImplicita)) {
        std::string perfil = cfg.VozPerfil;
        if (vbExplicita) {
            // "voicebox:" is 9 characters long, so "voicebox:Ana" leaves "Ana". Both "voicebox"
            // and "voicebox:" leave nothing and keep the saved profile.
            std::string resto = trimSpace(voz.size() > 9 ? voz.substr(9) : std::string());
            if (!resto.empty()) perfil = resto;
        }
        auto hecho = vozClonada(core, ctx, perfil, texto);
        if (hecho) {
            audio.path = hecho->path;
            n.voz = "voicebox:" + hecho->perfil.nombre;
            if (velocidad != "+0%") n.aviso = "La voz clonada no cambia de velocidad; se dejó como salió.";
        } else if (vbExplicita || !hecho.error().is(errVoiceboxCerrado)) {
            return fail(hecho.error());
        } else {
            n.aviso = "Voicebox no está abierto: se usó la voz sintética en vez de tu voz clonada.";
        }
    }

    // 3. The local Spanish narrator, or 4. edge-tts.
    if (audio.path.empty()) {
        if (voz == "local-es") {
            if (!localES(ctx)) return fail("falta el narrador local en español");
            // The path is set before the engine runs, so a partial file is removed even when the
            // engine fails.
            audio.path = pathJoin(tmp, "voz-" + randHex(8) + ".wav");
            TRY(vozLocalES(ctx, texto, velocidad, audio.path));
            n.voz = "local-es";
        } else {
            // A named Chatterbox or Voicebox voice has already succeeded or returned, so what
            // arrives here is an empty voice, which takes the default, or a name still to be
            // checked.
            std::string edge = voz.empty() ? std::string(kVozSintetica) : voz;
            if (!edgeVoice(edge))
                return fail(Errorf("voz inválida: %s (por ejemplo %s, o voicebox para tu voz clonada)", edge,
                                   kVozSintetica));
            std::vector<std::string> cmd = TRY(edgeTTSCommand(ctx, nr.vozLocal()));
            audio.path = pathJoin(tmp, "voz-" + randHex(4) + ".mp3");
            TRY(vozEdge(ctx, cmd, edge, velocidad, texto, audio.path));
            n.voz = edge;
        }
    }

    if (preview) {
        *preview = TRY(muestraEnMemoria(core, ctx, audio.path));
        return n;
    }
    TRY(guardarNarracion(core, ctx, tmp, audio.path, nombre, n));
    return n;
}

Json Voces(const Narrador& nr, const Context& ctx) {
    Core& core = *nr.core;
    Config cfg = core.Store ? core.Store->Config() : Config{};
    Json vb{{"abierto", false},
            {"instalado", !voiceboxPrograma().empty()},
            {"elegida", cfg.VozPerfil},
            {"version_revisada", kVoiceboxRevisada},
            {"pagina", kVoiceboxPagina}};
    // Three outcomes: profiles mean it is open; the closed error leaves "abierto" false with no
    // message, as a normal state; any other error keeps it false and adds its text.
    if (auto perfiles = VoiceboxPerfiles(ctx)) {
        vb["abierto"] = true;
        vb["perfiles"] = toJson(*perfiles);
    } else if (!perfiles.error().is(errVoiceboxCerrado)) {
        vb["error"] = perfiles.error().text();
    }
    return Json{{"sintetica", kVozSintetica},
                {"localES", localES(ctx)},
                {"voicebox", vb},
                {"chatterbox", ChatterboxEstado(core, nr.fixes)},
                {"nota", kNotaVoces}};
}

// A voice from the built-in list uses its recorded clip when there is one and is synthesised
// otherwise. "local-es" is always synthesised, and other voices must name a Chatterbox sample or a
// Voicebox profile.
Result<AudioMuestra> audioMuestra(const Narrador& nr, const Context& ctx, std::string_view vozDada) {
    std::string voz(vozDada);
    bool integrada = false;
    for (const char* v : kVocesEdge) integrada = integrada || voz == v;
    if (integrada) {
        if (std::string python = nr.vozLocal(); !python.empty()) {
            // Two steps up from the interpreter: ".../Voz/bin/python3" leads to
            // ".../Voz/muestras". voz equals an entry of the fixed list here, so no free text
            // reaches the file name.
            std::string clip = pathJoin(pathDir(pathDir(python)), "muestras", voz + ".mp3");
            if (auto f = OpenFile::openOwn(clip)) {
                auto st = f->stamp();
                // An empty or oversized clip is not an error; like a missing or unreadable one, it
                // falls through to synthesis.
                if (st && st->size >= 1 && st->size <= kMaxClip) {
                    if (auto bytes = f->readAll(clip)) return AudioMuestra{std::move(*bytes), "audio/mpeg"};
                }
            }
        }
    } else if (voz != "local-es") {
        size_t dos = voz.find(':');
        std::string prefijo = voz.substr(0, dos), resto = dos == std::string::npos ? "" : voz.substr(dos + 1);
        // A bare "voicebox" is refused because the preview needs a named voice, and so is
        // "chatterbox:Ana:en", since a sample name can't contain a colon. The limit on resto is in
        // bytes.
        bool permitida = dos != std::string::npos && !trimSpace(resto).empty() && resto.size() <= kMaxRestoMuestra &&
                         ((prefijo == "chatterbox" && nombreMuestraValido(resto)) || prefijo == "voicebox");
        if (!permitida) return fail("elige una voz de la lista para escuchar la muestra");
    }
    std::string wav;
    TRY(narrateVoz(nr, ctx, kFraseMuestra, "", voz, "+0%", &wav));
    return AudioMuestra{std::move(wav), "audio/wav"};
}

}  // namespace studio
