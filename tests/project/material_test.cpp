// A gallery's material folder: pictures of the listed images and videos in
// list order, text cards, the signature that keeps an unchanged list from
// being rebuilt, and the lines refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "core/core.h"
#include "project/material.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

// A temporary app with two folders: capa, the layer that receives the material folder, and videos,
// which holds the sources. Paths in the text given to hacer are relative to the workspace root
// t.ws.
struct Galeria {
    TempApp t;
    std::string capa, videos;
    Galeria() {
        capa = t.ws + "/Proyectos Claude/capas/galeria";
        videos = t.ws + "/Videos importados";
        EXPECT_TRUE(mkdirAll(capa));
        EXPECT_TRUE(mkdirAll(videos));
    }
    Result<void> hacer(const std::string& texto) { return materialEnCapa(*t->Projects, Context::background(), capa, texto); }
    // A missing list reads as an empty object, broken JSON as null.
    Json lista() {
        auto j = parseJson(readFile(capa + "/material/lista.json").value_or("{}"));
        return j ? *j : Json();
    }
    // A fingerprint of the material folder: its modification time in nanoseconds plus its inode,
    // so that swapping in a new folder counts as a change, like writing into the old one.
    int64_t cambio() {
        struct stat st{};
        ::stat((capa + "/material").c_str(), &st);
        return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + int64_t(st.st_ino);
    }
};

}  // namespace

TEST(Material, PicturesCardsAndSignature) {
    Galeria g;
    ASSERT_FALSE(makeTestVideo(g.videos, 10, 320, 180, {.name = "diez.mp4"}).empty());
    ASSERT_FALSE(makeTestPNG(g.videos, 2000, 1000, "grande.png").empty());
    ASSERT_FALSE(makeTestPNG(g.videos, 200, 100, "chica.PNG").empty());
    // Five lines give four elements: the blank one is skipped and the card is trimmed. The card
    // still uses up number 2, which is why the pictures below are 01, 03 and 04.
    std::string texto = "Videos importados/diez.mp4\n  Una tarjeta  \n\nVideos importados/grande.png\nVideos importados/chica.PNG";
    ASSERT_TRUE(g.hacer(texto));

    Json l = g.lista();
    EXPECT_EQ(l["version"], 1);
    EXPECT_EQ(l["nota"], std::string(kNotaMaterial));
    EXPECT_EQ(l["firma"].get<std::string>().size(), 24u);
    ASSERT_EQ(l["elementos"].size(), 4u);
    EXPECT_EQ(l["elementos"][0].dump(), R"({"img":"material/01.jpg","w":320,"h":180,"video":true})");
    EXPECT_EQ(l["elementos"][1].dump(), R"({"texto":"Una tarjeta"})");
    // The large picture shrinks from 2000x1000 to 720x360, while the 200x100 one is not enlarged.
    EXPECT_EQ(l["elementos"][2].dump(), R"({"img":"material/03.png","w":720,"h":360})");
    EXPECT_EQ(l["elementos"][3].dump(), R"({"img":"material/04.png","w":200,"h":100})");
    EXPECT_EQ(dimensiones(g.capa + "/material/01.jpg"), (std::pair{320, 180}));
    EXPECT_TRUE(hasSuffix(*readFile(g.capa + "/material/lista.json"), "]\n}\n"));

    // The same list again writes nothing; a touched file rebuilds the folder.
    int64_t antes = g.cambio();
    ASSERT_TRUE(g.hacer(texto));
    EXPECT_EQ(g.cambio(), antes);
    std::string firma = g.lista()["firma"];
    // Changes the source's times but not its contents. The new modification time lies in the past,
    // so the new signature shows that an older time counts as a change too.
    struct timespec ts[2] = {{0, UTIME_NOW}, {1700000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (g.videos + "/chica.PNG").c_str(), ts, 0), 0);
    ASSERT_TRUE(g.hacer(texto));
    EXPECT_NE(g.lista()["firma"], firma);

    // No temporary folder is left behind.
    for (const auto& e : std::filesystem::directory_iterator(g.capa)) {
        EXPECT_NE(e.path().filename().string().rfind(".material-", 0), 0u) << e.path();
    }
}

TEST(Material, LinesRefused) {
    Galeria g;
    ASSERT_FALSE(makeTestTone(g.videos, 1, 440, "voz.mp3").empty());
    // 140 letters is the longest card accepted. This build also leaves the list that the refusals
    // below must not disturb.
    ASSERT_TRUE(g.hacer(std::string(140, 'a')));
    std::string antes = *readFile(g.capa + "/material/lista.json");
    struct caso {
        std::string texto, error;
    };
    // A line ending in a picture extension is read as a path even when it looks like a sentence,
    // so «Me encantó la foto.jpg» is reported as not found instead of becoming a card.
    const caso casos[] = {
        {std::string(141, 'b'), "«" + std::string(30, 'b') + "…» es muy largo para una tarjeta (hasta 140 letras)"},
        {"Videos importados/voz.mp3", "«Videos importados/voz.mp3» es un audio: la galería muestra imágenes, videos o textos"},
        {"/etc/foto.jpg", "«/etc/foto.jpg» está fuera de la carpeta de trabajo"},
        {"Me encantó la foto.jpg",
         "no encontré «Me encantó la foto.jpg»: escribe la ruta de una imagen o un video del proyecto, como sale en la "
         "biblioteca"},
        {"  \n ", "la galería necesita material: una imagen, un video o un texto por línea"},
    };
    for (const caso& c : casos) {
        auto r = g.hacer(c.texto);
        ASSERT_FALSE(r) << c.texto;
        EXPECT_EQ(r.error().text(), c.error);
    }
    // A picture ffmpeg cannot read keeps the old folder whole.
    ASSERT_TRUE(writeFile(g.videos + "/roto.jpg", "no soy una foto"));
    auto r = g.hacer("Videos importados/roto.jpg");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("no pude leer «Videos importados/roto.jpg»: ", 0), 0u) << r.error().text();
    // Compared after the whole series, so it covers the refused lines above as well as the
    // unreadable picture.
    EXPECT_EQ(*readFile(g.capa + "/material/lista.json"), antes);
    // The extension must close the text; its case does not matter, and spaces are allowed.
    EXPECT_FALSE(esRutaMaterial("foto.jpg\tx"));
    EXPECT_TRUE(esRutaMaterial("Fotos/Mi foto.JPEG"));
}
