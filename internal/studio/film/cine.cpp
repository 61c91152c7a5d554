/*
 * Turns a plan and a voice into a film folder, and later checks a video against the times saved in
 * that folder. crearCine refuses bad input before any folder exists, lets producir fill a hidden
 * folder, then renames it, so a failure leaves no film behind. producir goes through the scenes in
 * order with a running end time: a shot starts where the one before it ended, so a long voice
 * pushes all later shots. The voices share one sample track whose length tells where each voice
 * ends. verificarVozCine reads tiempos.json back and puts each narrated window through
 * recortarVoz, as producir did with the voice itself.
 */
#include "film/cine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "core/manifiesto.h"
#include "film/cine_partitura.h"
#include "film/cine_sonido.h"
#include "film/direccion.h"
#include "film/pagina.h"
#include "styles/explainer.h"
#include "voices/narracion.h"
#include "voices/pcm.h"

namespace studio {

namespace {

// The longest voice of one scene, as ffmpeg hands it over: 60 s of samples.
constexpr size_t kMaxVozBytes = 60 * kPCMRate * 2;
// The sound of a rendered film that the voice check reads, in seconds.
constexpr const char* kSegundosVerificados = "301";

// The compact plan a film folder keeps, at most.
constexpr size_t kMaxPlanBytes = 768 * 1024;

constexpr const char* kSinPelicula = "No se pudo guardar la nueva película.";

// Halves round away from zero, so 0.5 becomes 1; times turn into samples and milliseconds through
// this.
int64_t nearest(double v) { return std::llround(v); }

// The catalogue pictures drawn from the built-in dimensional film.
bool imagenDimensional(std::string_view imagen) {
    // One scene with such a picture is enough for producir to call recursosDimensional on the
    // whole folder.
    return imagen == "plaza" || imagen == "cascara" || imagen == "gota" || imagen == "vendedora";
}

// The sizes of the plan's formats.
std::string tamanoDe(std::string_view formato) {
    if (formato == "9:16") return "1080x1920";
    if (formato == "1:1") return "1080x1080";
    // Any other format, an empty one included, gets the landscape size.
    return "1920x1080";
}

// An online voice's name, as the narrator takes it.
bool vozEnLinea(std::string_view voz) {
    // Built once and matched against the whole name: "es-MX-DaliaNeural" passes, the same name
    // with a digit at the end does not. producir uses the answer to word its advice after a failed
    // narration, not to choose a narrator.
    static const std::regex kEnLinea("^[a-z]{2,3}-[A-Z]{2}-[A-Za-z]+Neural$");
    return std::regex_match(voz.begin(), voz.end(), kEnLinea);
}

// One scene's voice as ffmpeg decodes it, at most 60 s of 48 kHz mono samples.
Result<std::vector<int16_t>> muestrasDeVoz(const FF& ff, const Context& ctx, const std::string& path) {
    // The 61 s limit lies one second above what kMaxVozBytes holds, so an overlong voice runs into
    // the cap instead of being cut unnoticed to a length that fits.
    auto crudo = ff.runTope(
        ctx, ff.ffmpeg,
        {"-v", "error", "-i", path, "-t", "61", "-ar", "48000", "-ac", "1", "-f", "s16le", "pipe:1"}, kMaxVozBytes);
    if (!crudo) return fail("Revisa la duración y el formato de la voz.");
    return muestrasPCM(*crudo);
}

// What the voice check reads of tiempos.json.
struct VentanaVoz {
    std::string texto;
    // A window left at 0 to 0 is empty, and verificarVozCine refuses it when the shot has text.
    double inicio = 0;
    double fin = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("texto", &VentanaVoz::texto), field("inicio", &VentanaVoz::inicio),
                          field("fin", &VentanaVoz::fin)};
    }
};

// The steps of crearCine from the folder on; tmp is the hidden folder.
Result<void> producir(Core& core, const Narrador& narrador, const Context& ctx, const acciones::Plan& plan,
                      std::string_view voz, const std::function<void(int)>& progreso, const std::string& nombre,
                      const std::string& tmp, const std::map<std::string, std::string>& estilos,
                      const std::string& planJSON) {
    // A plan without a frame rate runs at 24, the same default that hastaToma falls back on.
    int fps = plan.FPS == 0 ? 24 : plan.FPS;
    BrenkManifest m;
    m.engine = std::string(kMotorExplainer);
    m.title = plan.Titulo;
    m.size = tamanoDe(plan.Formato);
    m.fps = fps;
    m.style = "AI Film · " + plan.Paleta;
    m.build = std::string(kMotorExplainer);
    m.output = "out/pelicula.mp4";

    if (std::any_of(plan.Escenas.begin(), plan.Escenas.end(),
                    [](const acciones::Escena& e) { return imagenDimensional(e.Imagen); })) {
        TRY(recursosDimensional(tmp, false));
        // This name lasts only while estilos is empty; otherwise the style block further down
        // replaces it.
        m.style = "Brenk Dimensional";
    }

    // The time line: each shot around its voice, on the frame grid.
    const bool narrada = voz != kSinVoz;
    const FF ff = core.ff();
    double duracion = 0;
    // Sample 0 is the start of the film, so an index divided by kPCMRate is a film time. Silence
    // has to be added before a voice to keep that true.
    std::vector<int16_t> pista;
    std::vector<tomaCine> tomas;
    std::string srt;
    int cues = 0;
    for (size_t i = 0; i < plan.Escenas.size(); i++) {
        const acciones::Escena& e = plan.Escenas[i];
        int n = int(i) + 1;
        if (progreso) progreso(n);
        tomaCine t;
        // Copies the plan's scene into the base part of the shot; the times are filled in below.
        static_cast<acciones::Escena&>(t) = e;
        t.desde = duracion;
        // The voice begins 0.18 s into the shot and 0.22 s stay free after it. A shot at 10 s
        // planned for 5 s gets the window 10.18 to 14.78; with a 6 s voice the end moves to 16.18,
        // and hastaToma then closes the shot at 394/24, about 16.42 s.
        t.inicio = t.desde + 0.18;
        t.fin = t.desde + e.Segundos - 0.22;
        // A silent scene keeps its planned window and leaves the track alone; the next voice, or
        // the final resize, fills the gap with zeros.
        if (narrada && !e.Texto.empty()) {
            auto narrado = NarrateVoz(narrador, ctx, e.Texto, Sprintf("%s-%02d", nombre, n), voz, "+0%");
            if (!narrado)
                return fail(Sprintf("No se pudo narrar la escena %d. %s", n,
                                    vozEnLinea(voz) ? "Revisa la conexión de la voz en línea o elige Español local."
                                                    : "Revisa el motor elegido en Biblioteca → Narrar con voz."));
            auto archivo = core.WS.Abs(narrado->archivo);
            if (!archivo) return fail("No se encontró la narración en Audios.");
            std::vector<int16_t> muestras = TRY(muestrasDeVoz(ff, ctx, *archivo));
            auto recortada = recortarVoz(muestras);
            if (!recortada) return fail(Sprintf("Escena %d sin voz audible. Cambia de voz o corrige el texto.", n));
            // The voice before this one ended 0.22 s before its shot did, and this one starts 0.18
            // s into its own, so the track is still shorter than this position and the resize adds
            // silence without cutting a voice.
            size_t hastaVoz = size_t(std::max<int64_t>(nearest(t.inicio * kPCMRate), 0));
            if (pista.size() < hastaVoz) pista.resize(hastaVoz, 0);
            pista.insert(pista.end(), recortada->begin(), recortada->end());
            // Measured on the track after trimming, so silence that recortarVoz removed does not
            // lengthen the shot or its subtitle.
            t.fin = double(pista.size()) / kPCMRate;
        }
        t.hasta = hastaToma(t.desde, e.Segundos, t.fin, fps);
        // Tested after each scene, so a film that grows too long stops before the remaining scenes
        // are narrated.
        if (t.hasta > kMaxCine) return fail("La narración supera cinco minutos. Reduce el texto.");
        duracion = t.hasta;
        if (!e.Texto.empty()) {
            // Counts scenes with text, which keeps the subtitle numbers free of gaps. A film
            // without narration gets subtitles too, over the planned windows.
            cues++;
            srt += Sprintf("%d\n%s --> %s\n%s\n\n", cues, relojSRT(t.inicio), relojSRT(t.fin), e.Texto);
        }
        tomas.push_back(std::move(t));
    }
    m.duration = duracion;
    const size_t N = size_t(nearest(duracion * kPCMRate));

    if (narrada) {
        // A voice was chosen but no scene has text, so there would be nothing to narrate.
        if (cues == 0) return fail("Elige Sin voz para una película sin frases.");
        // Pads the track with silence up to the film's exact length.
        pista.resize(N, 0);
        if (!escribirPCM(pathJoin(tmp, "narracion.wav"), pista)) return fail("No se pudo montar la pista de narración.");
        m.previewAudio = "narracion.wav";
    }

    if (!plan.Sonido.empty() || plan.Musica == kMusicaGalesa) {
        // A film without narration still needs a track of full length for the sounds and the score
        // to be mixed over.
        if (!narrada) pista.assign(N, 0);
        m.previewAudio = std::string(kArchivoMezcla);
        TRY(guardarMezclaCine(tmp, pista, tomas, plan));
    }
    pista = {};

    std::string pagina = TRY(paginaPlan(plan, tomas, duracion));
    if (std::vector<std::string> textos = rotulos(plan); !textos.empty()) {
        TRY(writeJSONAtomic(pathJoin(tmp, "rotulos.json"), textos));
        m.editable.push_back(EditableFile{"Rótulos de la película", "rotulos.json", "texts",
                                          "La narración y los subtítulos se cambian con Pedir un ajuste."});
    }

    // Several styles show their number; a single one shows its title, or its id when the title is
    // absent or blank. The dimensional style has a fixed name that overrides both.
    if (!estilos.empty()) {
        m.style = Sprintf("AI Film · %d estilos", estilos.size());
        if (estilos.size() == 1) {
            const std::string& id = estilos.begin()->first;
            auto titulo = titulosExplainer().find(id);
            m.style = titulo != titulosExplainer().end() && !trimSpace(titulo->second).empty() ? titulo->second : id;
            if (id == kSlugDimensional) m.style = "Brenk Dimensional";
        }
        TRY(writeJSONAtomic(pathJoin(tmp, "estilos.json"), estilos));
    }

    m.notes = Sprintf("%d escenas · %s. Usa Pedir un ajuste para crear otra versión.", tomas.size(),
                      narrada ? "Narración por escenas" : "Sin voz");
    if (plan.Musica == kMusicaGalesa) m.notes += " · " + std::string(kCreditoGalesa);

    Json tiempos = Json::array();
    for (const tomaCine& t : tomas) tiempos.push_back(tomaJson(t));
    // Stops at the first write that fails; crearCine then removes the folder, so an incomplete set
    // of files never gets the final name.
    bool escrito = writeJSONDocument(pathJoin(tmp, "tiempos.json"), tiempos) &&
                   writeNewFile(pathJoin(tmp, "plan.json"), planJSON, 0644) &&
                   writeJSONAtomic(pathJoin(tmp, "brenk.json"), m) &&
                   writeNewFile(pathJoin(tmp, "index.html"), pagina, 0644) &&
                   writeNewFile(pathJoin(tmp, "subtitulos.srt"), srt, 0644);
    if (!escrito) return fail(kSinPelicula);
    return {};
}

}  // namespace

// With segundos 2.5 from 0 at 24 fps, a voice ending at 2.28 gives exactly frame 60, or 2.5 s; one
// ending at 2.30 needs 2.52 s, which is 60.48 frames, and the shot ends at 61/24. The small
// subtraction keeps rounding noise from adding a frame.
double hastaToma(double desde, double segundos, double fin, int fps) {
    double f = fps > 0 ? fps : 24;
    return std::ceil(std::max(desde + segundos, fin + 0.22) * f - 0.00000001) / f;
}

// Rounds to milliseconds before splitting, so a carry reaches the larger units: 59.9996 s gives
// "00:01:00,000".
std::string relojSRT(double segundos) {
    int64_t ms = nearest(segundos * 1000);
    return Sprintf("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

std::vector<std::string> rotulos(const acciones::Plan& plan) {
    std::vector<std::string> out;
    auto textos = [&](const std::vector<acciones::Capa>& capas) {
        for (const acciones::Capa& c : capas)
            if (c.Tipo == "texto") out.push_back(c.Texto);
    };
    for (const acciones::Pieza& p : plan.Piezas) textos(p.Capas);
    for (const acciones::Escena& e : plan.Escenas) textos(e.Capas);
    return out;
}

Result<std::string> crearCine(Core& core, const Narrador& narrador, const Context& ctx, const acciones::Plan& plan,
                              std::string_view voz, const std::function<void(int)>& progreso) {
    TRY(plan.Validar());
    TRY(validarSonido(plan));
    const std::string lib = core.Store ? core.Store->Config().ExplainerLib : std::string();
    std::map<std::string, std::string> estilos = TRY(estilosPlan(lib, plan));
    std::string planJSON = TRY(marshal(plan));
    if (planJSON.size() > kMaxPlanBytes) return fail("El plan supera 768 KiB.");
    if (core.ff().ffmpeg.empty() || core.ff().ffprobe.empty()) return fail(kSinFFmpeg);
    if (!verificaExplainer(lib)) return fail("Revisa la instalación de Davirazad Adavi en Tu equipo.");

    std::string nombre = "AI-Film-" + randHex(8);
    std::string agents = core.WS.Folder("claude");
    std::string tmp = pathJoin(agents, ".ai-film-XXXXXX");
    // mkdtemp writes the random letters into tmp itself and makes the folder private to its owner,
    // hence the chmod. When the chmod is what failed, the folder already exists and is removed.
    if (!mkdirAll(agents, 0755) || !::mkdtemp(tmp.data()) || ::chmod(tmp.c_str(), 0755) != 0) {
        if (dirExists(tmp)) removeTree(tmp);
        return fail("No se pudo crear la carpeta de trabajo.");
    }
    // From here on every way out takes the hidden folder away.
    auto hecho = [&]() -> Result<void> {
        // TRY returns from this lambda, not from crearCine, so an error still passes through the
        // removal below.
        TRY(producir(core, narrador, ctx, plan, voz, progreso, nombre, tmp, estilos, planJSON));
        // Both names lie in the same folder, so this is a plain rename; an existing film of that
        // name makes it fail rather than be overwritten.
        if (!renameNoReplace(tmp, pathJoin(agents, nombre))) return fail(kSinPelicula);
        return {};
    }();
    if (!hecho) {
        removeTree(tmp);
        return fail(hecho.error());
    }
    core.Bump();
    return nombre;
}

bool verificarVozCine(const Core& core, const Context& ctx, const std::string& video, std::string_view pelicula) {
    std::string agents = core.WS.Folder("claude");
    // The name must be a single folder name. Refusing a leading dot rules out "..", and also the
    // hidden folders of films still being made.
    if (pelicula.empty() || hasPrefix(pelicula, ".") || contains(pelicula, "/") || contains(pelicula, "\\")) return false;
    auto dir = safeJoin(agents, pelicula);
    if (!dir) return false;
    auto archivo = safeJoin(*dir, "tiempos.json");
    if (!archivo) return false;
    auto abierto = openInFolder(agents, *archivo);
    if (!abierto) return false;
    auto texto = abierto->readAll(*archivo);
    if (!texto) return false;
    std::vector<VentanaVoz> tomas;
    if (!decodeJsonInto(*texto, tomas) || tomas.empty()) return false;

    const FF ff = core.ff();
    // Reads up to one second more than the longest film, and the cap leaves room for one further
    // sample.
    auto crudo = ff.runTope(ctx, ff.ffmpeg,
                            {"-v", "error", "-i", video, "-vn", "-t", kSegundosVerificados, "-ac", "1", "-ar", "48000",
                             "-f", "s16le", "pipe:1"},
                            size_t(std::atoi(kSegundosVerificados)) * kPCMRate * 2 + 2);
    if (!crudo) return false;
    std::vector<int16_t> sonido = muestrasPCM(*crudo);
    for (const VentanaVoz& t : tomas) {
        if (t.texto.empty()) continue;
        // A NaN would make all the range comparisons below false and so pass them.
        if (!std::isfinite(t.inicio) || !std::isfinite(t.fin)) return false;
        double a = std::trunc(t.inicio * kPCMRate), b = std::trunc(t.fin * kPCMRate);
        // A sound that ends before the window does fails here, before the span is built over
        // samples that do not exist.
        if (a < 0 || b > double(sonido.size()) || b <= a) return false;
        std::span<const int16_t> ventana(sonido.data() + size_t(a), size_t(b - a));
        if (!recortarVoz(ventana)) return false;
    }
    // Also reached when no shot has text, as there was no voice to look for.
    return true;
}

}  // namespace studio
