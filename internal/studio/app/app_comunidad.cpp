// The App's community operations over the account client: sharing an
// export, attaching a file to a question or an answer, changing the
// community photo and taking a reference still of someone's result. Files of
// the person are never uploaded as they are: each operation re-encodes them
// in a work folder of its own under .brenk/tmp, removed on every path.
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

#include "account/comunidad.h"
#include "account/cuenta.h"
#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "core/ffmpeg.h"
#include "core/workspace.h"
#include "project/projects.h"
#include "project/receta.h"
#include "render/workfolder.h"

namespace studio {

namespace {

// The longest source shared, in minutes, and the caps of what is sent.
constexpr int kMinutosCompartir = 3;
// In bytes. A copy above kMaxCopia, 48 MiB, stops the sharing, while a cover above kMaxPortada,
// 600 KiB, is only left out.
constexpr size_t kMaxCopia = 50331648;
constexpr size_t kMaxPortada = 614400;
// kMaxAdjunto, 600 MiB, bounds the file as it arrives; the next two, 4 MiB and 24 MiB, bound what
// re-encoding makes of it, which is what gets uploaded.
constexpr int64_t kMaxAdjunto = 629145600;
constexpr size_t kMaxImagenAdjunta = 4194304;
constexpr size_t kMaxVideoAdjunto = 25165824;
constexpr int64_t kMaxFoto = 41943040;
// The DELETE of a result whose video did not arrive has this long of its own.
constexpr double kLimiteBorrado = 15;

// The share record; its keys in alphabetical order, as the service reads them.
struct registroCompartido {
    // Can stay true: Compartir returns before it builds a record when the conditions were not
    // accepted.
    bool acepta = true;
    bool adultos = false;
    // Height, width and duration are measured on the encoded copy, so they describe the video that
    // is uploaded and not its source.
    int64_t alto = 0;
    int64_t ancho = 0;
    std::string descripcion;
    bool detras = false;
    bool dinamicos = false;
    double duracion = 0;
    std::string estilo;
    // Set only when a project is given and its recipe has lines, so an absent recipe stays
    // distinct from an empty list.
    std::optional<std::vector<RecetaPar>> receta;
    std::string titulo;
    static constexpr auto jsonFields() {
        return std::tuple{field("acepta", &registroCompartido::acepta),
                          field("adultos", &registroCompartido::adultos),
                          field("alto", &registroCompartido::alto),
                          field("ancho", &registroCompartido::ancho),
                          field("descripcion", &registroCompartido::descripcion),
                          field("detras", &registroCompartido::detras),
                          field("dinamicos", &registroCompartido::dinamicos),
                          field("duracion", &registroCompartido::duracion),
                          field("estilo", &registroCompartido::estilo),
                          field("receta", &registroCompartido::receta),
                          field("titulo", &registroCompartido::titulo)};
    }
};

// The part of the service's answer to a new record that is used: its id, from which the upload and
// delete paths are built.
struct resultadoNuevo {
    std::string id;
    static constexpr auto jsonFields() { return std::tuple{field("id", &resultadoNuevo::id)}; }
};

struct momentoReferencia {
    double momento = 0;
    static constexpr auto jsonFields() { return std::tuple{field("momento", &momentoReferencia::momento)}; }
};

// A new work folder "<prefijo>-<random>" below .brenk/tmp, made exclusively.
Result<std::string> carpetaNueva(const Core& core, std::string_view prefijo) {
    std::string tmp = core.WS.Hidden("tmp");
    TRY(mkdirAll(tmp, 0755));
    // mkdir tests and claims the name in one step: a name already taken gives EEXIST and another
    // random one is tried, up to 16 times, while a different error ends the search at once.
    for (int i = 0; i < 16; i++) {
        std::string dir = pathJoin(tmp, std::string(prefijo) + "-" + randHex(6));
        if (::mkdir(dir.c_str(), 0700) == 0) return dir;
        if (errno != EEXIST) return fail(pathError("mkdir", dir, errno));
    }
    return fail(Sprintf("no pude crear una carpeta de trabajo en %s", tmp));
}

// The extension of a file name from its last full stop, lower case; empty
// when there is none or a slash follows it.
std::string extensionDe(std::string_view nombre) {
    // "Clip.final.MP4" gives ".mp4"; "a.b/c" gives an empty text, because its last full stop
    // belongs to a folder.
    size_t punto = nombre.rfind('.');
    if (punto == std::string_view::npos) return "";
    std::string_view ext = nombre.substr(punto);
    if (ext.find_first_of("/\\") != std::string_view::npos) return "";
    return toLowerASCII(ext);
}

bool unaDe(std::string_view ext, std::initializer_list<std::string_view> lista) {
    for (auto e : lista) {
        if (ext == e) return true;
    }
    return false;
}

// Copies the stream into path, reading at most max + 1 bytes; the bytes written.
Result<int64_t> copiarEntrada(const LectorBytes& lector, const std::string& path, int64_t max) {
    char buf[256 << 10];
    AtomicFile out = TRY(AtomicFile::create(path, 0600));
    // The one byte above max lets callers tell a file that is too large from one that just fits:
    // with max 100, a stream of 100 bytes returns 100 and a longer one stops at 101, without being
    // read to its end.
    while (out.size() <= max) {
        size_t n = TRY(lector(buf, size_t(std::min<int64_t>(sizeof buf, max + 1 - out.size()))));
        if (n == 0) break;
        TRY(out.write(std::string_view(buf, n)));
    }
    int64_t total = out.size();
    TRY(out.commit());
    return total;
}

}  // namespace

// Checks the request, has ffmpeg make a copy with the mark image, posts a record with the copy's
// measures, then uploads cover and video under the id the service gave. The id is returned only
// once the video is up.
Result<std::string> App::Compartir(const Context& ctx, const CompartirPedido& p) {
    if (!p.acepta) return fail("para compartir hay que aceptar las condiciones");
    if (trimSpace(p.titulo).empty()) return fail("ponle un título a tu resultado");
    Receta receta;
    bool conProyecto = !p.proyecto.empty();
    std::string path = p.path;
    if (conProyecto) {
        auto proyecto = Projects->Load(p.proyecto);
        if (!proyecto) return fail("no encontré ese proyecto");
        receta = Projects->recetaDeProyecto(*proyecto);
        // A path given in the request is kept; only an empty one falls back to the project's last
        // exported version. The recipe comes from the project either way.
        if (path.empty()) {
            if (proyecto->versions.empty()) return fail("ese proyecto todavía no se ha exportado");
            path = proyecto->versions.back().file;
        }
    }
    std::string src = TRY(WS.Abs(path));
    if (KindOf(src) != "video" || !fileExists(src)) return fail("elige un video de tu Biblioteca");
    auto marca = imagenDeLaVentana(p.marca, "png");
    if (!marca) return fail("no pude preparar la marca del video");
    FF f = ff();
    auto info = f.Probe(ctx, src);
    if (!info || !info->hasVideo) return fail("no pude leer ese video");
    if (info->duration > kMinutosCompartir * 60)
        return fail(Sprintf("el video dura más de %d minutos: comparte un tramo más corto", kMinutosCompartir));

    workFolderGuard carpeta(TRY(carpetaNueva(*this, "compartir")));
    std::string marcaPng = pathJoin(carpeta.path, "marca.png");
    std::string copia = pathJoin(carpeta.path, "copia.mp4");
    std::string portada = pathJoin(carpeta.path, "portada.jpg");
    TRY(writeFile(marcaPng, *marca, 0600));
    if (auto hecho = f.RunProgressEspera(ctx, carpeta.path, {}, info->duration,
                                         copiaParaCompartir(src, marcaPng, copia, *info), 0);
        !hecho)
        return fail(Errorf("no pude preparar la copia para compartir: %w", hecho.error()));
    // The size is checked before a record exists on the service, so a copy that is too heavy
    // leaves nothing to undo there.
    std::string video = TRY(readFile(copia));
    if (video.size() > kMaxCopia) return fail("la copia quedó demasiado pesada: comparte un tramo más corto");
    auto hecha = f.Probe(ctx, copia);
    if (!hecha || !hecha->hasVideo) return fail("la copia para compartir no quedó bien");

    std::optional<std::string> cubierta;
    // The cover is taken at one second, or halfway through a copy shorter than two: 0.6 s long
    // gives 0.3 s. Without a frame, or with one that is too large, cubierta stays empty and the
    // sharing goes on.
    if (f.Frame(ctx, copia, 0, std::min(1.0, hecha->duration / 2), portada)) {
        if (auto jpg = readFile(portada); jpg && jpg->size() <= kMaxPortada) cubierta = std::move(*jpg);
    }

    registroCompartido reg;
    reg.adultos = p.adultos;
    reg.alto = hecha->height;
    reg.ancho = hecha->width;
    reg.descripcion = p.descripcion;
    reg.detras = receta.detras;
    reg.dinamicos = receta.dinamicos;
    reg.duracion = hecha->duration;
    reg.estilo = receta.estilo;
    if (conProyecto && !receta.lineas.empty()) reg.receta = receta.lineas;
    reg.titulo = p.titulo;
    resultadoNuevo nuevo;
    // The record has to come first, because both uploads are addressed by the id it returns.
    TRY(Cuenta->comunidadJSON(ctx, "POST", "/resultados", TRY(encodeValue(reg)), nuevo));
    auto segmento = segmentoDeId(nuevo.id);
    if (!segmento) return fail("el servidor de cuentas respondió algo que no pude comprobar");
    std::string base = "/resultados/" + *segmento;
    if (cubierta) (void)Cuenta->comunidadSubir(ctx, base + "/portada", "image/jpeg", std::move(*cubierta));
    // Unlike a lost cover, a failed video undoes the sharing: the record is deleted. The outcome
    // of that DELETE is ignored, and the caller gets the upload's own error.
    if (auto subido = Cuenta->comunidadSubir(ctx, base + "/video", "video/mp4", std::move(video)); !subido) {
        // The request may be over already: the clean-up has its own time.
        auto [limpieza, cancelar] = withTimeout(Context::background(), kLimiteBorrado);
        CancelOnExit c{cancelar};
        (void)Cuenta->comunidadJSON(limpieza, "DELETE", base);
        return fail(subido.error());
    }
    return nuevo.id;
}

// Takes the file in, turns it into a JPEG or a short MP4, and puts the bytes on the question or
// answer that tipo selects. The extension only picks the branch; a file ffmpeg cannot read as that
// kind is refused.
Result<Json> App::Adjuntar(const Context& ctx, std::string_view tipo, std::string_view id, std::string_view nombre,
                           const LectorBytes& cuerpo) {
    std::string pieza = tipo == "hilo" ? "/hilos/" : tipo == "respuesta" ? "/respuestas/" : "";
    if (pieza.empty() || soloLetras(id).empty()) return fail("no sé a qué va ese archivo");
    std::string ext = extensionDe(nombre);
    bool imagen = unaDe(ext, {".png", ".jpg", ".jpeg", ".webp"});
    if (!imagen && !unaDe(ext, {".mp4", ".mov", ".webm", ".mkv"}))
        return fail("sube una imagen (PNG, JPG o WebP) o un video (MP4, MOV, WebM o MKV)");
    workFolderGuard carpeta(TRY(carpetaNueva(*this, "adjunto")));
    std::string entrada = pathJoin(carpeta.path, "entrada" + ext);
    int64_t llegado = TRY(copiarEntrada(cuerpo, entrada, kMaxAdjunto));
    if (llegado > kMaxAdjunto) return fail("ese archivo pesa demasiado para subirlo");

    FF f = ff();
    std::string bytes, tipoContenido;
    if (imagen) {
        tipoContenido = "image/jpeg";
        // The second pass runs only when the first JPEG is over the cap: 6 MiB from the first
        // leads to a try with 1280, and if that is still above 4 MiB the attachment is refused.
        for (int ancho : {0, 1280}) {
            std::string out = pathJoin(carpeta.path, Sprintf("imagen-%d.jpg", ancho));
            if (!f.Frame(ctx, entrada, ancho, 0, out)) return fail("no pude leer esa imagen");
            bytes = TRY(readFile(out));
            if (bytes.size() <= kMaxImagenAdjunta) break;
            if (ancho == 1280) return fail("esa imagen pesa demasiado");
        }
    } else {
        tipoContenido = "video/mp4";
        auto info = f.Probe(ctx, entrada);
        if (!info || !info->hasVideo) return fail("no pude leer ese video");
        auto [w, h] = tamanoParaCompartir(info->width, info->height);
        // Keeps at most 30 seconds of the first video stream and drops the metadata. The capped
        // rates hold the size well under the limit: 1800k of video plus 96k of audio for 30 s is
        // about 7 MB, against 24 MiB.
        std::vector<std::string> args{"-v", "error", "-y", "-i", entrada, "-t", Sprintf("%.3f", 30.0), "-vf",
                                      Sprintf("scale=%d:%d,setsar=1,format=yuv420p", w, h), "-map", "0:v:0"};
        if (info->hasAudio) args.insert(args.end(), {"-map", "0:a:0", "-c:a", "aac", "-b:a", "96k", "-ac", "2"});
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "26", "-maxrate", "1800k",
                                 "-bufsize", "3600k", "-r", "30", "-movflags", "+faststart", "-map_metadata", "-1",
                                 "video.mp4"});
        if (auto hecho = f.RunProgressEspera(ctx, carpeta.path, {}, std::min(info->duration, 30.0), args, 0); !hecho)
            return fail(Errorf("no pude preparar ese video: %w", hecho.error()));
        bytes = TRY(readFile(pathJoin(carpeta.path, "video.mp4")));
        if (bytes.size() > kMaxVideoAdjunto) return fail("ese video pesa demasiado");
    }

    std::string ruta = std::string(kRaizComunidad) + pieza + *segmentoDeId(id) + "/adjuntos";
    auto r = TRY(Cuenta->pedirConSesion(ctx, "PUT", ruta, std::move(bytes), tipoContenido));
    // The body is read up to a bound, and the status taken, before the answer is closed. A body
    // that cannot be read is no failure by itself: a refusal is then worded from the status and an
    // empty text.
    auto texto = r->leerHasta(kMaxErrorSubida);
    int estado = r->estado();
    r->cerrar();
    if (estado < 200 || estado > 299) return fail(rechazoDeComunidad(estado, texto ? *texto : ""));
    // After a 2xx the upload counts as done, so a body that is missing or is not a JSON object
    // gives a default Json instead of an error.
    Json objeto;
    if (texto) {
        if (auto j = parseJson(*texto); j && j->is_object()) objeto = std::move(*j);
    }
    return objeto;
}

Result<void> App::CambiarFoto(const Context& ctx, std::string_view nombre, const LectorBytes& cuerpo) {
    std::string ext = extensionDe(nombre);
    if (!unaDe(ext, {".png", ".jpg", ".jpeg", ".webp"})) return fail("elige una imagen PNG, JPG o WebP");
    workFolderGuard carpeta(TRY(carpetaNueva(*this, "foto")));
    std::string entrada = pathJoin(carpeta.path, "entrada" + ext);
    auto llegado = copiarEntrada(cuerpo, entrada, kMaxFoto);
    if (!llegado || *llegado > kMaxFoto) return fail("esa imagen pesa demasiado");
    FF f = ff();
    // The crop takes the largest square, 1080 by 1080 out of 1920 by 1080, before scaling, so the
    // picture is not stretched. The quotes keep the commas inside min from being read as
    // separators between filters.
    std::vector<std::string> args{"-v",        "error", "-y",         "-i", entrada, "-vf",
                                  "crop='min(iw,ih)':'min(iw,ih)',scale=256:256", "-frames:v", "1", "-q:v", "4",
                                  "-map_metadata", "-1", "foto.jpg"};
    if (!f.RunProgressEspera(ctx, carpeta.path, {}, 1, args, 0)) return fail("no pude leer esa imagen");
    std::string foto = TRY(readFile(pathJoin(carpeta.path, "foto.jpg")));
    return Cuenta->comunidadSubir(ctx, "/foto", "image/jpeg", std::move(foto));
}

// The steps are ordered around the POST, which counts the reference: decoding the image, checking
// the id and making the folder come first, so their failures leave nothing counted. Saving the
// still comes after it.
Result<std::string> App::TomarReferencia(const Context& ctx, std::string_view id, std::string_view imagen,
                                         double momento) {
    auto still = imagenDeLaVentana(imagen, "jpeg");
    if (!still) return fail("la imagen no llegó bien");
    auto segmento = segmentoDeId(id);
    if (!segmento) return fail(Error("no existe").withDetail(std::make_shared<errEstadoHTTP>(404, "no existe")));
    std::string dir = WS.Folder("referencias");
    TRY(mkdirAll(dir, 0755));
    TRY(Cuenta->comunidadJSON(ctx, "POST", "/resultados/" + *segmento + "/referencia",
                              TRY(encodeValue(momentoReferencia{momento}))));
    // The layout is Go's reference time: year, month and day, then hour, minute and second, so the
    // names sort by local time.
    std::string nombre =
        "referencia-" + Time::now().local().format("20060102-150405") + "-" + soloLetras(id) + ".jpg";
    // A lambda, so that TRY and the returns inside it end only the saving, and its error can be
    // reworded below.
    auto guardado = [&]() -> Result<std::string> {
        std::string path = TRY(UniquePath(dir, nombre));
        if (auto w = writeFile(path, *still, 0644); !w) {
            (void)::unlink(path.c_str());
            return fail(w.error());
        }
        return path;
    }();
    if (!guardado)
        return fail(Error::wrap("la referencia quedó contada, pero no pude guardar la imagen: " + guardado.error().text(),
                                guardado.error()));
    Bump();
    return WS.Rel(*guardado);
}

}  // namespace studio
