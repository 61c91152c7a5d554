// The film's score and its final mix: the phrases a film's length allows,
// the echo, the ducking under the voice, and the sound files of a film
// folder (read back by the real ffprobe).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "base/files.h"
#include "base/json.h"
#include "film/cine.h"
#include "film/cine_partitura.h"
#include "film/cine_sonido.h"
#include "platform/process.h"
#include "support/media.h"
#include "support/tempdir.h"
#include "voices/pcm.h"

namespace {

using namespace studio;
using acciones::Plan;
using acciones::SonidoPlano;

std::vector<int16_t> silencio(double segundos) { return std::vector<int16_t>(size_t(std::llround(segundos * kPCMRate)), 0); }

std::vector<int16_t> partitura(double segundos) {
    std::vector<int16_t> s = silencio(segundos);
    return mezclaGalesa(s, s).capa;
}

double sumaAbs(const std::vector<int16_t>& v, size_t desde = 0, size_t hasta = SIZE_MAX) {
    double s = 0;
    for (size_t i = desde; i < std::min(hasta, v.size()); i++) s += std::abs(double(v[i]));
    return s;
}

TEST(CinePartitura, PhrasesTheLengthAllows) {
    // Phrase 1 would start at 2 s: in a 3 s film it does not (96,000 is not
    // below 144,000 - 48,000), in a 4 s film it does.
    std::vector<int16_t> tres = partitura(3), cuatro = partitura(4);
    EXPECT_GT(sumaAbs(tres), 0);
    for (size_t k = 0; k < 96000; k++) ASSERT_EQ(tres[k], cuatro[k]) << k;
    bool difiere = false;
    for (size_t k = 96000; k < 108000 && !difiere; k++) difiere = tres[k] != cuatro[k];
    EXPECT_TRUE(difiere);
    // Shorter than a second: no phrase at all.
    EXPECT_EQ(sumaAbs(partitura(0.9)), 0);
    EXPECT_TRUE(partitura(0).empty());
}

TEST(CinePartitura, LongFilmEndsAfterFiftyTwoPhrases) {
    std::vector<int16_t> s = partitura(180);
    ASSERT_EQ(s.size(), size_t(180 * kPCMRate));
    // The last phrase starts at 102 s (the one before has rung out by
    // 103.3 s); everything has by 106 s.
    EXPECT_GT(sumaAbs(s, size_t(103.3 * kPCMRate), size_t(104.5 * kPCMRate)), 0);
    for (size_t k = 106 * kPCMRate; k < s.size(); k++) ASSERT_EQ(s[k], 0) << k;
}

TEST(CinePartitura, EchoStartsAfterFiftyEightHundredSamples) {
    std::vector<int16_t> s = partitura(10);
    // The score without its echo: phrase 0 opens with its first melody note
    // and its first bass note, faded in over 2,600 samples.
    std::vector<float> b(s.size(), 0.0f);
    notaPlaza(b, 0, 74, 6, 0, 1770);
    notaPlaza(b, 0, 43, 6, 2, 1110);
    auto sinEco = [&](size_t k) { return int16_t(std::trunc(double(b[k]) * std::min(1.0, double(k) / 2600))); };
    for (size_t k = 0; k < 5800; k++) ASSERT_EQ(s[k], sinEco(k)) << k;
    bool eco = false;
    for (size_t k = 5801; k < 6000 && !eco; k++) eco = s[k] != sinEco(k);
    EXPECT_TRUE(eco);
}

TEST(CinePartitura, DuckingFollowsTheNarrationAlone) {
    std::vector<int16_t> quieto = silencio(8);
    PistasCine libre = mezclaGalesa(quieto, quieto);
    EXPECT_EQ(libre.capa, libre.mezcla);

    std::vector<int16_t> voz = silencio(8);
    for (size_t i = 0; i < voz.size(); i++) voz[i] = int16_t(i % 2 ? 16000 : -16000);
    PistasCine bajo = mezclaGalesa(voz, voz);
    EXPECT_NEAR(sumaAbs(bajo.capa) / sumaAbs(libre.capa), 0.49, 0.02);
    for (size_t k = 0; k < voz.size(); k++) ASSERT_EQ(bajo.mezcla[k], voz[k] + bajo.capa[k]) << k;

    // A loud mix that is not narration lowers nothing: only the room left
    // in the mix bounds the score.
    std::vector<int16_t> ruido(voz.size(), 500);
    PistasCine sobre = mezclaGalesa(quieto, ruido);
    for (size_t k = 0; k < voz.size(); k++) ASSERT_EQ(sobre.capa[k], libre.capa[k]) << k;
}

TEST(CinePartitura, ScoreAloneStaysWithinSixteenBits) {
    std::vector<int16_t> quieto = silencio(4), lleno(size_t(4 * kPCMRate), -32768);
    PistasCine p = mezclaGalesa(quieto, lleno);
    for (size_t k = 0; k < lleno.size(); k++)
        ASSERT_EQ(int(p.capa[k]), std::clamp(int(p.mezcla[k]) - int(lleno[k]), -32768, 32767)) << k;
}

// What ffprobe says of a WAV file.
std::string sondeo(const std::string& path) {
    ProcessSpec spec;
    spec.path = testFFprobe();
    spec.args = {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "compact=p=0:nk=1", path};
    ProcessResult r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    return std::string(trimSpace(r.out));
}

TEST(CinePartitura, FilesOfTheMix) {
    std::vector<tomaCine> t(2);
    t[0].hasta = 2;
    t[1].desde = 2;
    t[1].hasta = 3.5;
    std::vector<int16_t> voz = silencio(3.5);
    for (size_t i = 10000; i < 60000; i++) voz[i] = int16_t(9000 * std::sin(double(i) * 0.03));
    std::vector<SonidoPlano> sonido = {{"interior", {{"papel", 0.4}}}, {"estudio", {{"tela", 0.1}}}};
    struct Caso {
        const char* nombre;
        bool sonido, musica;
        std::vector<std::string> archivos;
    };
    for (const Caso& c : std::vector<Caso>{{"partitura", false, true, {"nos-galan.wav", "mezcla.wav"}},
                                           {"sonido", true, false, {"ambiente-efectos.wav", "mezcla.wav"}},
                                           {"ambos", true, true, {"ambiente-efectos.wav", "nos-galan.wav", "mezcla.wav"}}}) {
        TempDir dir;
        Plan p;
        p.Escenas.resize(2);
        if (c.sonido) p.Sonido = sonido;
        if (c.musica) p.Musica = std::string(kMusicaGalesa);
        ASSERT_TRUE(guardarMezclaCine(dir.path(), voz, t, p)) << c.nombre;
        for (std::string f : {"ambiente-efectos.wav", "nos-galan.wav", "mezcla.wav"}) {
            bool quiere = std::find(c.archivos.begin(), c.archivos.end(), f) != c.archivos.end();
            EXPECT_EQ(fileExists(dir.join(f)), quiere) << c.nombre << " " << f;
            if (!quiere) continue;
            std::string wav = *readFile(dir.join(f));
            ASSERT_EQ(wav.size(), 44 + voz.size() * 2) << f;
            EXPECT_EQ(wav.substr(0, 44), cabeceraWAV(uint32_t(voz.size() * 2)));
            EXPECT_EQ(sondeo(dir.join(f)), "pcm_s16le|48000|1") << f;
            struct stat st {};
            ASSERT_EQ(::stat(dir.join(f).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u) << f;
        }
        // The mix is the narration with every layer added.
        std::vector<int16_t> mezcla = muestrasPCM(readFile(dir.join("mezcla.wav"))->substr(44));
        std::vector<int16_t> suma = voz;
        for (std::string f : {"ambiente-efectos.wav", "nos-galan.wav"}) {
            if (!fileExists(dir.join(f))) continue;
            std::vector<int16_t> capa = muestrasPCM(readFile(dir.join(f))->substr(44));
            for (size_t i = 0; i < suma.size(); i++) suma[i] = int16_t(suma[i] + capa[i]);
        }
        EXPECT_EQ(mezcla, suma) << c.nombre;
    }
}

TEST(CinePartitura, FailuresOfTheMix) {
    std::vector<tomaCine> t(1);
    t[0].hasta = 1;
    std::vector<int16_t> voz = silencio(1);
    Plan p;
    p.Escenas.resize(1);
    p.Musica = std::string(kMusicaGalesa);
    p.Sonido = {{"interior", {}}, {"mar", {}}};
    TempDir dir;
    auto r = guardarMezclaCine(dir.path(), voz, t, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "El sonido está preparado para 2 planos. Conserva un plano por párrafo.");
    EXPECT_FALSE(fileExists(dir.join("mezcla.wav")));

    // A folder where the mix goes: its own text; the layers were written.
    p.Sonido.pop_back();
    ASSERT_EQ(::mkdir(dir.join("mezcla.wav").c_str(), 0755), 0);
    r = guardarMezclaCine(dir.path(), voz, t, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "No se pudo guardar la mezcla de la película.");
    EXPECT_TRUE(fileExists(dir.join("nos-galan.wav")));

    // A layer's write failure passes as it comes.
    ASSERT_EQ(::unlink(dir.join("ambiente-efectos.wav").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.join("ambiente-efectos.wav").c_str(), 0755), 0);
    r = guardarMezclaCine(dir.path(), voz, t, p);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text(), "No se pudo guardar la mezcla de la película.");
    EXPECT_TRUE(contains(r.error().text(), "ambiente-efectos.wav")) << r.error().text();
}

}  // namespace
