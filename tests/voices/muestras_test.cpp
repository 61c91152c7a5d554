// Voice samples made with the real ffmpeg from tones made at test time.
#include <gtest/gtest.h>

#include "app/app.h"
#include "base/files.h"
#include "platform/process.h"
#include "support/media.h"
#include "support/tempapp.h"
#include "voices/muestras.h"

using namespace studio;

namespace {

// Checks how a voice sample is cut from a recording in the work folder, which requests are refused
// and how the saved samples are listed. Each test builds its own Muestras, whose constructor puts
// a 50 second tone among the audios. The tests then call crear, look at the file left in Voces
// through datos, and compare the list that ChatterboxVoces gives for the same folder.
struct Muestras {
    studio::testing::TempApp app;
    std::string fuente;
    Muestras() {
        fuente = makeTestTone(app->WS.Folder("audios"), 50, 300, "charla.wav");
    }
    // Seconds, sample rate and channels of a WAV, as ffprobe reads them.
    std::tuple<double, int, int> datos(const std::string& path) {
        // ffprobe's JSON gives duration and sample_rate as strings but channels as a number, so
        // only the first two are converted here.
        ProcessSpec spec;
        spec.path = testFFprobe();
        spec.args = {"-v", "error", "-show_entries", "stream=sample_rate,channels:format=duration", "-of", "json", path};
        ProcessResult r = runProcess(Context::background(), spec);
        Json j = parseJson(r.out).value_or(Json());
        return {std::stod(j["format"].value("duration", "0")), std::stoi(j["streams"][0].value("sample_rate", "0")),
                j["streams"][0].value("channels", 0)};
    }
    Result<std::string> crear(std::string_view nombre, double desde, bool permiso = true,
                              std::string archivo = "Audios/charla.wav") {
        return ChatterboxCrearVoz(*app, Context::background(), nombre, archivo, permiso, desde);
    }
};

}  // namespace

// The tone lasts 50 s, so a start at 5 s leaves 45 s and the sample has to be cut to 30. The
// spaces around the name are dropped, both in the returned name and in the file's.
TEST(Muestras, ThirtySecondsAtMostFromTheChosenPoint) {
    Muestras t;
    auto a = t.crear("  Ana María_2 ", 5);
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(*a, "Ana María_2");
    std::string wav = t.app->WS.Root + "/Voces/Ana María_2.wav";
    auto [largo, hz, canales] = t.datos(wav);
    EXPECT_NEAR(largo, 30, 0.05);
    EXPECT_EQ(hz, 24000);
    EXPECT_EQ(canales, 1);

    // From 25 s there are 25 left; the sample of that name is replaced.
    ASSERT_TRUE(t.crear("Ana María_2", 25));
    EXPECT_NEAR(std::get<0>(t.datos(wav)), 25, 0.05);
    // A start before the beginning is accepted, not refused. The dot in the name must survive the
    // listing, which takes off just the final .wav.
    ASSERT_TRUE(t.crear("otra-voz.1", -3));
    EXPECT_EQ(ChatterboxVoces(*t.app), (std::vector<std::string>{"Ana María_2", "otra-voz.1"}));

    // Only WAV files, in any letter case, and no folders.
    ASSERT_TRUE(writeFile(t.app->WS.Root + "/Voces/BETO.WAV", "x", 0644));
    ASSERT_TRUE(writeFile(t.app->WS.Root + "/Voces/nota.txt", "x", 0644));
    ASSERT_TRUE(mkdirAll(t.app->WS.Root + "/Voces/carpeta.wav", 0755));
    // BETO.WAV holds a single letter, so the listing goes by name and kind of entry and doesn't
    // read the audio.
    EXPECT_EQ(ChatterboxVoces(*t.app), (std::vector<std::string>{"Ana María_2", "BETO", "otra-voz.1"}));
}

TEST(Muestras, Refusals) {
    Muestras t;
    makeTestVideo(t.app->WS.Folder("importados"), 10, 64, 48, {.name = "mudo.mp4"});
    struct Caso {
        std::string nombre;
        double desde;
        bool permiso;
        std::string archivo, error;
    };
    const std::string nombreMal = "ponle a la voz un nombre corto, con letras, números o espacios";
    // The name cases break one rule each: 41 letters is one over the limit, and the others have a
    // leading dot, a slash or nothing at all. Starting at 45 s leaves 5 of the 50 seconds, under
    // the minimum of 8; 60 s is past the end and gets the same message.
    const std::vector<Caso> casos{
        {std::string(41, 'a'), 0, true, "Audios/charla.wav", nombreMal},
        {".oculta", 0, true, "Audios/charla.wav", nombreMal},
        {"a/b", 0, true, "Audios/charla.wav", nombreMal},
        {"", 0, true, "Audios/charla.wav", nombreMal},
        {"Ana", 0, false, "Audios/charla.wav", "solo se puede crear con tu propia voz o con permiso de quien habla"},
        {"Ana", 45, true, "Audios/charla.wav",
         "hacen falta al menos 8 segundos de voz desde el punto elegido (lo ideal, de 10 a 30)"},
        {"Ana", 60, true, "Audios/charla.wav",
         "hacen falta al menos 8 segundos de voz desde el punto elegido (lo ideal, de 10 a 30)"},
        {"Ana", 0, true, "Videos importados/mudo.mp4", "ese archivo no tiene sonido"},
        {"Ana", 0, true, "../fuera.wav", "la ruta está fuera de la carpeta de trabajo"},
    };
    for (const auto& c : casos) {
        auto r = t.crear(c.nombre, c.desde, c.permiso, c.archivo);
        ASSERT_FALSE(r) << c.nombre;
        EXPECT_EQ(r.error().text(), c.error) << c.nombre << " " << c.archivo;
    }
    // The longest name allowed, one letter less than the refused case above.
    EXPECT_TRUE(nombreMuestraValido(std::string(40, 'a')));
    EXPECT_TRUE(nombreMuestraValido("Ñandú 3"));
    // A refusal must come before anything is written: not even the folder is made, and listing a
    // folder that doesn't exist gives an empty list.
    EXPECT_FALSE(dirExists(t.app->WS.Root + "/Voces"));
    EXPECT_TRUE(ChatterboxVoces(*t.app).empty());
}
