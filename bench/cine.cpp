// Film production and the render of a produced film.
// - The render of a produced 30 s 1080p24 film (the runner and the fixture
//   renderer) within 4 times ffmpeg alone encoding that film's own 720
//   frames, captured once as JPEG, with the same encoder arguments; the
//   page's share of the render is printed.
// - Memory bounded by the length: the sound of a 300 s film (room tones,
//   contact sounds, score and mix over silence, as production makes it for
//   the voice "sin") peaks above a 30 s one by at most 1.25 times the extra
//   size of the buffers it names (one float buffer and the 16-bit tracks:
//   narration, layer, mix); and a whole production of the longest plan
//   (180 s) against an 18 s one, on the same measure.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "acciones/film.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "film/cine.h"
#include "film/cine_partitura.h"
#include "film/films.h"
#include "film/motor.h"
#include "medida.h"
#include "pico.h"
#include "platform/process.h"
#include "support/motor_explainer.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "support/tempdir.h"
#include "voices/pcm.h"

using namespace studio;
using bench::now;

namespace {

const double kMiB = 1024.0 * 1024;

acciones::Plan planDe(int escenas, double segundos) {
    acciones::Plan p;
    p.Titulo = "Banco de pruebas";
    p.Formato = "16:9";
    p.Paleta = "tinta";
    p.Musica = std::string(kMusicaGalesa);
    for (int i = 0; i < escenas; i++) {
        acciones::Escena e;
        e.Titulo = Sprintf("Plano %d", i + 1);
        e.Texto = "El reloj marca la hora de abrir el mercado.";
        e.Imagen = i % 2 ? "reloj" : "orbita";
        e.Segundos = segundos;
        p.Escenas.push_back(e);
        p.Sonido.push_back({i % 2 ? "calle" : "taller", {{"pasos", 0.1}, {"moneda", 0.5}, {"lapiz", 0.7}}});
    }
    return p;
}

// Shots of equal length over a film of the given seconds.
std::vector<tomaCine> tomasDe(const acciones::Plan& p, double segundos) {
    std::vector<tomaCine> out;
    double largo = segundos / double(p.Escenas.size());
    for (size_t i = 0; i < p.Escenas.size(); i++) {
        tomaCine t;
        static_cast<acciones::Escena&>(t) = p.Escenas[i];
        t.desde = largo * double(i);
        t.hasta = largo * double(i + 1);
        out.push_back(t);
    }
    return out;
}

// What the sound of a film adds to the peak, in bytes.
double picoSonido(double segundos, const std::string& dir) {
    acciones::Plan p = planDe(24, 7.5);
    std::vector<tomaCine> tomas = tomasDe(p, segundos);
    bench::resetPeak();
    long long antes = bench::peak();
    std::vector<int16_t> silencio(size_t(std::llround(segundos * kPCMRate)), 0);
    if (!guardarMezclaCine(dir, silencio, tomas, p)) std::printf("la mezcla falló\n");
    return double(bench::peak() - antes);
}

double picoProduccion(App& app, double segundos) {
    int escenas = segundos >= 48 ? 24 : 6;
    acciones::Plan p = planDe(escenas, segundos / escenas);
    bench::resetPeak();
    long long antes = bench::peak();
    auto r = crearCine(app, app.Narrador, Context::background(), p, kSinVoz, {});
    if (!r) std::printf("la producción falló: %s\n", r.error().text().c_str());
    return double(bench::peak() - antes);
}

// Seconds of one run of a program.
double correr(const std::string& dir, const std::string& programa, std::vector<std::string> args,
              std::map<std::string, std::string> env = {}) {
    ProcessSpec s;
    s.path = programa;
    s.args = std::move(args);
    s.dir = dir;
    s.env = std::move(env);
    s.out = Output::discard();
    double t0 = now();
    ProcessResult r = runProcess(Context::background(), s);
    if (!r.ok()) std::printf("%s falló: %s %s\n", programa.c_str(), r.status.error().text().c_str(), r.err.c_str());
    return now() - t0;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    studio::testing::TempApp app{"gui"};
    studio::testing::MotorDePrueba motor{*app, app.dir + "/motor"};
    // The build folder lies in the source tree: tests/e2e's packages are beside it.
    ::setenv("MOTOR_PLAYWRIGHT", TOLVANE_BIN_DIR "/../../tests/e2e/node_modules/playwright-core", 1);

    // Memory: ten times the length.
    {
        TempDir d;
        double corto = picoSonido(30, d.path()), largo = picoSonido(300, d.path());
        // One float buffer and three 16-bit tracks per sample.
        double nombrados = (300 - 30) * kPCMRate * (4 + 3 * 2);
        std::printf("sonido 30 s: pico +%.1f MiB; 300 s: +%.1f MiB; diferencia %.1f MiB = %.2f × los búferes (%.1f MiB; meta ≤ 1.25)\n",
                    corto / kMiB, largo / kMiB, (largo - corto) / kMiB, (largo - corto) / nombrados, nombrados / kMiB);
        double p18 = picoProduccion(*app, 18), p180 = picoProduccion(*app, 180);
        double nombrados2 = (180 - 18) * kPCMRate * (4 + 3 * 2);
        std::printf("producción 18 s: +%.1f MiB; 180 s: +%.1f MiB; diferencia = %.2f × los búferes (meta ≤ 1.25)\n",
                    p18 / kMiB, p180 / kMiB, (p180 - p18) / nombrados2);
    }

    // Render: a produced 30 s 1080p24 film.
    acciones::Plan p = planDe(4, 7.5);
    auto id = crearCine(*app, app->Narrador, Context::background(), p, kSinVoz, {});
    if (!id) {
        std::printf("la producción falló: %s\n", id.error().text().c_str());
        return 1;
    }
    Films& films = *app->Films;
    double t0 = now();
    if (!films.Render(*id)) return 1;
    waitUntil([&] { return !films.renderState(*id)->running; }, 1800);
    double render = now() - t0;
    if (!films.renderState(*id)->error.empty()) {
        std::printf("el render falló: %s\n", films.renderState(*id)->error.c_str());
        return 1;
    }

    // The same 720 frames captured once as JPEG, then ffmpeg alone.
    std::string dir = app->WS.Folder("claude") + "/" + *id;
    std::vector<std::string> momentos;
    for (int i = 0; i < 720; i++) momentos.push_back(formatFloat(double(i) / 24, 'g', -1));
    std::vector<std::string> args = muestraArgs(motor.dir(), momentos);
    std::vector<std::string> env = entornoRender({}, motor.dir(), "", "");
    std::map<std::string, std::string> vars;
    for (const std::string& e : env)
        if (auto eq = e.find('='); eq != std::string::npos) vars[e.substr(0, eq)] = e.substr(eq + 1);
    vars.erase("PATH");
    double captura = correr(dir, lookPath("node").value_or("node"), args, vars);
    std::string cuadros = dir + "/cuadros";
    (void)mkdirAll(cuadros, 0755);
    for (int i = 0; i < 720; i++) {
        std::error_code ec;
        std::filesystem::rename(dir + "/out/" + momentos[size_t(i)] + ".jpg", Sprintf("%s/f_%05d.jpg", cuadros, i), ec);
        if (ec) {
            std::printf("falta el cuadro %s: %s\n", momentos[size_t(i)].c_str(), ec.message().c_str());
            return 1;
        }
    }
    double solo = correr(dir, "ffmpeg",
                         {"-v", "error", "-y", "-framerate", "24", "-i", cuadros + "/f_%05d.jpg", "-i", "mezcla.wav",
                          "-vf", "scale=1920:1080", "-r", "24", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                          "yuv420p", "-c:a", "aac", "-shortest", "out/solo.mp4"});
    std::printf("render de 30 s 1080p24: %.1f s; ffmpeg solo con los 720 cuadros: %.1f s (captura JPEG aparte: %.1f s); "
                "%.2f × (meta ≤ 4); la página ocupa el %.0f %% del render\n",
                render, solo, captura, render / solo, 100 * (render - solo) / render);
    return 0;
}
