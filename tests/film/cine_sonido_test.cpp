// The room tones and contact sounds of a film: the check of a plan's sound
// list, the synthesis on the film's time line and its ducking under the voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "film/cine.h"
#include "film/cine_sonido.h"
#include "voices/pcm.h"

namespace {

using namespace studio;
using acciones::EfectoPlano;
using acciones::Plan;
using acciones::SonidoPlano;

Plan planDe(size_t escenas) {
    Plan p;
    p.Titulo = "Sonido";
    p.Formato = "16:9";
    p.Paleta = "tinta";
    p.Escenas.resize(escenas);
    return p;
}

SonidoPlano sonidoDe(std::string ambiente, std::vector<EfectoPlano> efectos = {}) {
    return SonidoPlano{std::move(ambiente), std::move(efectos)};
}

// Shots of the given lengths, one after the other.
std::vector<tomaCine> tomas(std::vector<double> largos) {
    std::vector<tomaCine> out;
    double t = 0;
    for (double l : largos) {
        tomaCine s;
        s.desde = t;
        s.hasta = t + l;
        t += l;
        out.push_back(s);
    }
    return out;
}

std::vector<int16_t> silencio(double segundos) { return std::vector<int16_t>(size_t(std::llround(segundos * kPCMRate)), 0); }

double sumaAbs(const std::vector<int16_t>& v) {
    double s = 0;
    for (int16_t x : v) s += std::abs(double(x));
    return s;
}

TEST(CineSonido, ValidarSonido) {
    auto efectos = [](size_t n, double en = 0.5) { return std::vector<EfectoPlano>(n, EfectoPlano{"madera", en}); };
    struct Caso {
        const char* nombre;
        std::vector<SonidoPlano> sonido;
        std::string error;
    };
    const std::string kPlano1 = "Plano 1. Revisa el ambiente y el número de efectos.";
    const std::string kEfecto2 = "Plano 2. Revisa el efecto y el momento de contacto.";
    std::vector<Caso> casos = {
        {"sin sonido", {}, ""},
        {"tres de cuatro",
         {sonidoDe("mar"), sonidoDe("mar"), sonidoDe("mar")},
         "El sonido está preparado para 3 planos. Conserva un plano por párrafo."},
        {"todo bien", {sonidoDe("calle", efectos(12)), sonidoDe("taller", {{"lapiz", 0}, {"pasos", 0.999}}),
                       sonidoDe("cocina"), sonidoDe("estudio")}, ""},
        {"trece efectos", {sonidoDe("calle", efectos(13)), sonidoDe("mar"), sonidoDe("mar"), sonidoDe("mar")}, kPlano1},
        {"ambiente desconocido", {sonidoDe("selva"), sonidoDe("mar"), sonidoDe("mar"), sonidoDe("mar")}, kPlano1},
        {"en 1", {sonidoDe("mar"), sonidoDe("mar", {{"taza", 1}}), sonidoDe("mar"), sonidoDe("mar")}, kEfecto2},
        {"en negativo", {sonidoDe("mar"), sonidoDe("mar", {{"taza", -0.01}}), sonidoDe("mar"), sonidoDe("mar")}, kEfecto2},
        {"en no es un número",
         {sonidoDe("mar"), sonidoDe("mar", {{"taza", std::numeric_limits<double>::quiet_NaN()}}), sonidoDe("mar"),
          sonidoDe("mar")},
         kEfecto2},
        {"efecto desconocido", {sonidoDe("mar"), sonidoDe("mar", {{"campana", 0.2}}), sonidoDe("mar"), sonidoDe("mar")},
         kEfecto2},
    };
    for (const Caso& c : casos) {
        Plan p = planDe(4);
        p.Sonido = c.sonido;
        auto r = validarSonido(p);
        EXPECT_EQ(r ? std::string() : r.error().text(), c.error) << c.nombre;
    }
}

TEST(CineSonido, SameShotsSameSamples) {
    std::vector<tomaCine> t = tomas({2, 1.5, 2.5});
    std::vector<SonidoPlano> s = {sonidoDe("taller", {{"lapiz", 0.1}, {"madera", 0.7}}), sonidoDe("mar", {{"agua", 0.3}}),
                                  sonidoDe("cocina", {{"taza", 0.2}, {"moneda", 0.5}, {"pasos", 0}})};
    std::vector<int16_t> voz = silencio(6);
    for (size_t i = 48000; i < 96000; i++) voz[i] = int16_t(6000 * std::sin(double(i) * 0.05));
    PistasCine a = mezclarAmbientes(voz, t, s), b = mezclarAmbientes(voz, t, s);
    ASSERT_EQ(a.capa.size(), voz.size());
    ASSERT_EQ(a.mezcla.size(), voz.size());
    EXPECT_EQ(a.capa, b.capa);
    EXPECT_EQ(a.mezcla, b.mezcla);
    EXPECT_GT(sumaAbs(a.capa), 0);
    // The ends fade: the first and the last samples are silent.
    EXPECT_EQ(a.capa.front(), 0);
    EXPECT_EQ(a.capa.back(), 0);
    for (size_t j = 0; j < voz.size(); j++) ASSERT_EQ(a.mezcla[j], voz[j] + a.capa[j]) << j;
}

TEST(CineSonido, DuckingFollowsTheVoice) {
    std::vector<tomaCine> t = tomas({3, 3});
    std::vector<SonidoPlano> s = {sonidoDe("calle", {{"bolsa", 0.2}}), sonidoDe("mar")};
    PistasCine quieto = mezclarAmbientes(silencio(6), t, s);
    // With silence as narration the sound is the mix.
    EXPECT_EQ(quieto.capa, quieto.mezcla);

    std::vector<int16_t> voz = silencio(6);
    for (size_t i = 0; i < voz.size(); i++) voz[i] = int16_t(i % 2 ? 20000 : -20000);
    PistasCine bajo = mezclarAmbientes(voz, t, s);
    double ratio = sumaAbs(bajo.capa) / sumaAbs(quieto.capa);
    EXPECT_NEAR(ratio, 0.44, 0.03);
}

TEST(CineSonido, LayerAloneStaysWithinSixteenBits) {
    // Forty-eight coins at one moment (four shots of no length, twelve each)
    // under a voice at the bottom of the range: the room the voice leaves
    // reaches beyond 16 bits.
    std::vector<tomaCine> t(4);
    for (tomaCine& s : t) s.desde = s.hasta = 0.5;
    std::vector<SonidoPlano> s(4, sonidoDe("interior", std::vector<EfectoPlano>(12, EfectoPlano{"moneda", 0})));
    std::vector<int16_t> voz(size_t(2 * kPCMRate), -32768);
    PistasCine p = mezclarAmbientes(voz, t, s);
    bool topado = false;
    for (size_t j = 0; j < voz.size(); j++) {
        int sinVoz = int(p.mezcla[j]) - int(voz[j]);
        ASSERT_EQ(int(p.capa[j]), std::clamp(sinVoz, -32768, 32767)) << j;
        topado = topado || sinVoz > 32767;
    }
    EXPECT_TRUE(topado) << "the case never left 16 bits";
}

TEST(CineSonido, EffectStartsAtItsMoment) {
    // The effect in the last shot: the room tones are the same with and
    // without it, so the tracks differ by the effect alone.
    std::vector<tomaCine> t = tomas({2, 2});
    std::vector<int16_t> voz = silencio(4);
    PistasCine sin = mezclarAmbientes(voz, t, std::vector<SonidoPlano>{sonidoDe("mar"), sonidoDe("calle")});
    struct Caso {
        double en;
        size_t inicio;  // the shot's first sample plus trunc(length × en)
    };
    for (Caso c : {Caso{0, 96000}, Caso{0.5, 96000 + 48000}, Caso{0.3, 96000 + 28800}}) {
        PistasCine con = mezclarAmbientes(
            voz, t, std::vector<SonidoPlano>{sonidoDe("mar"), sonidoDe("calle", {{"moneda", c.en}})});
        size_t primera = 0;
        while (primera < voz.size() && con.capa[primera] == sin.capa[primera]) primera++;
        // The attack starts from nothing at the moment itself.
        EXPECT_GT(primera, c.inicio) << c.en;
        EXPECT_LE(primera, c.inicio + 36) << c.en;
    }
}

TEST(CineSonido, EffectPastTheEndIsFitted) {
    // A pencil line lasts 1.46 s; 1,000 samples are left.
    std::vector<float> corto(1000, 0.0f);
    RuidoCine r;
    contacto(corto, "lapiz", r);
    EXPECT_EQ(corto.back(), 0.0f);  // its release ends at the last sample
    EXPECT_NE(corto[998], 0.0f);
    EXPECT_NE(corto[500], 0.0f);

    std::vector<float> largo(100000, 0.0f);
    RuidoCine r2;
    contacto(largo, "lapiz", r2);
    size_t n = size_t(1.46 * kPCMRate);
    EXPECT_NE(largo[998], 0.0f);
    EXPECT_EQ(largo[n - 1], 0.0f);
    for (size_t i = n; i < largo.size(); i++) ASSERT_EQ(largo[i], 0.0f) << i;

    std::vector<float> nada(100, 0.0f);
    contacto(nada, "campana", r2);
    EXPECT_EQ(nada, std::vector<float>(100, 0.0f));
}

TEST(CineSonido, EveryEffectSounds) {
    for (const auto& [nombre, largo] : efectosCine()) {
        std::vector<float> b(size_t(2 * kPCMRate), 0.0f);
        RuidoCine r;
        contacto(b, nombre, r);
        double suma = 0;
        for (float x : b) {
            ASSERT_TRUE(std::isfinite(x)) << nombre;
            suma += std::abs(x);
        }
        EXPECT_GT(suma, 1000) << nombre;
    }
}

}  // namespace
