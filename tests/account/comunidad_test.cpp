// The community client's pure parts: profile and page links, calendar
// entries, the statuses of community errors, window images, the size and
// ffmpeg arguments of a shared copy, and the letters of an id.
#include <gtest/gtest.h>

#include <algorithm>

#include "account/comunidad.h"
#include "account/cuenta.h"
#include "base/base64.h"
#include "base/gofmt.h"

using namespace studio;

namespace {

std::string texto(const Result<std::string>& r) {
    return r ? *r : "error: " + r.error().text();
}

}  // namespace

TEST(Comunidad, EnlaceDeRed) {
    struct Caso {
        std::string red, valor, quiero;
    };
    const Caso casos[] = {
        {"instagram", "https://x/foo/", "https://www.instagram.com/foo"},
        {"instagram", "  ana.rios  ", "https://www.instagram.com/ana.rios"},
        {"tiktok", "@ana_r", "https://www.tiktok.com/@ana_r"},
        {"youtube", "https://youtube.com/@canal//", "https://www.youtube.com/@canal"},
        {"tiktok", "añá rí", "https://www.tiktok.com/@ar"},
        {"instagram", "a..b", "error: ese usuario no parece válido"},
        {"instagram", "___", "error: ese usuario no parece válido"},
        {"instagram", "@", "error: ese usuario no parece válido"},
        {"instagram", std::string(61, 'a'), "error: ese usuario no parece válido"},
        {"instagram", std::string(60, 'a'), "https://www.instagram.com/" + std::string(60, 'a')},
        {"web", "ejemplo.com/x", "https://ejemplo.com/x"},
        {"web", "HTTP://Ejemplo.com", "http://Ejemplo.com/"},
        {"web", "https://u@h/", "error: ese enlace no parece una página web"},
        {"web", "ftp://ejemplo.com/", "error: ese enlace no parece una página web"},
        {"web", "javascript://alert(1)", "error: ese enlace no parece una página web"},
        {"web", "", "error: ese enlace no parece una página web"},
        {"facebook", "ana", "error: red desconocida"},
    };
    for (const auto& c : casos) EXPECT_EQ(texto(enlaceDeRed(c.red, c.valor)), c.quiero) << c.red << " " << c.valor;
}

TEST(Comunidad, EnlaceCalendario) {
    auto e = enlaceCalendario("2026-03-04T18:00:00-05:00", "meet.ejemplo.org/clase");
    ASSERT_TRUE(e) << e.error().text();
    EXPECT_EQ(*e,
              "https://calendar.google.com/calendar/render?action=TEMPLATE&dates=20260304T230000Z%2F20260305T020000Z"
              "&details=Ten+Tolvane+6+abierto+y+un+video+tuyo+a+la+mano.+Reuni%C3%B3n%3A+https%3A%2F%2Fmeet.ejemplo.org%2Fclase"
              "&location=https%3A%2F%2Fmeet.ejemplo.org%2Fclase&text=Clase+en+vivo+de+Tolvane");
    EXPECT_EQ(texto(enlaceCalendario("mañana", "https://meet.ejemplo.org")), "error: esa fecha no se entiende");
    EXPECT_EQ(texto(enlaceCalendario("2026-03-04T18:00:00Z", "https://u@h/")),
              "error: ese enlace no parece una página web");
}

TEST(Comunidad, EstadoDeComunidad) {
    Error sinEntrar(std::string(kTextoPrimeroEntra), kPrimeroEntra);
    EXPECT_EQ(estadoDeComunidad(sinEntrar), 403);
    EXPECT_EQ(estadoDeComunidad(Errorf("al compartir: %w", sinEntrar)), 403);
    EXPECT_EQ(estadoDeComunidad(rechazoDeComunidad(409, R"({"error":"ya"})")), 409);
    EXPECT_EQ(rechazoDeComunidad(409, R"({"error":"ya"})").text(), "ya");
    EXPECT_EQ(estadoDeComunidad(rechazoDeComunidad(503, "<html>")), 400);
    EXPECT_EQ(estadoDeComunidad(Error("no pude conectar")), 400);
}

TEST(Comunidad, ImagenDeLaVentana) {
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";
    std::string jpg = std::string("\xFF\xD8\xFF", 3) + "resto";
    EXPECT_EQ(imagenDeLaVentana("data:image/png;base64," + base64Encode(png), "png").value(), png);
    EXPECT_EQ(imagenDeLaVentana("data:image/jpeg;base64," + base64Encode(jpg), "jpeg").value(), jpg);
    for (auto [url, tipo] : std::vector<std::pair<std::string, std::string>>{
             {"data:image/png;base64," + base64Encode(png), "jpeg"},
             {"data:image/jpeg;base64," + base64Encode(png), "jpeg"},
             {"data:image/png;base64,%%%", "png"},
             {"data:image/png;base64," + base64Encode(png + std::string(kMaxImagenVentana, 'x')), "png"},
         }) {
        auto r = imagenDeLaVentana(url, tipo);
        ASSERT_FALSE(r) << tipo;
        EXPECT_EQ(r.error().text(), "la imagen no llegó bien");
    }
}

TEST(Comunidad, TamanoYArgumentosDeLaCopia) {
    struct Caso {
        int w, h, qw, qh;
    };
    for (auto c : {Caso{1920, 1080, 1280, 720}, Caso{1080, 1920, 720, 1280}, Caso{720, 1280, 720, 1280},
                   Caso{641, 481, 642, 482}, Caso{0, 1080, 720, 720}, Caso{1, 1, 2, 2}}) {
        EXPECT_EQ(tamanoParaCompartir(c.w, c.h), std::make_pair(c.qw, c.qh)) << c.w << "x" << c.h;
    }
    MediaInfo info;
    info.width = 720;
    info.height = 720;
    auto args = copiaParaCompartir("src.mp4", "marca.png", "copia.mp4", info);
    auto grafo = std::find(args.begin(), args.end(), "-filter_complex");
    ASSERT_NE(grafo, args.end());
    EXPECT_EQ(*(grafo + 1), "[0:v]scale=720:720,setsar=1[v];[1:v]scale=244:-1[m];"
                            "[v][m]overlay=x=21:y=H-h-21:format=auto,format=yuv420p[out]");
    EXPECT_EQ(std::count(args.begin(), args.end(), "0:a:0"), 0);
    info.width = 200;
    info.height = 200;
    info.hasAudio = true;
    args = copiaParaCompartir("src.mp4", "marca.png", "copia.mp4", info);
    grafo = std::find(args.begin(), args.end(), "-filter_complex");
    ASSERT_NE(grafo, args.end());
    EXPECT_NE((grafo + 1)->find("[1:v]scale=68:-1[m];[v][m]overlay=x=8:y=H-h-8:"), std::string::npos) << *(grafo + 1);
    EXPECT_EQ(std::count(args.begin(), args.end(), "0:a:0"), 1);
    EXPECT_EQ(args.back(), "copia.mp4");
}

TEST(Comunidad, SoloLetrasYSegmentos) {
    EXPECT_EQ(soloLetras("ab_1-c!"), "ab1c");
    EXPECT_EQ(soloLetras("ñandú 12"), "and12");
    EXPECT_EQ(soloLetras("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnop");
    EXPECT_EQ(segmentoDeId("a b/c?"), "a%20b%2Fc%3F");
    EXPECT_FALSE(segmentoDeId("."));
    EXPECT_FALSE(segmentoDeId(".."));
    EXPECT_FALSE(segmentoDeId(""));
}
