// The setup's install of edge-tts (scripts/edge-tts.sh) with a fake pipx,
// on a search path of the test's own, and the console tool's narration
// finding what it installed where narration looks (the search path), or
// saying plainly what to do when nothing is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include "agents/brenk.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;

namespace {

// pipx as the setup meets it: "install" puts the fake edge-tts in the
// user's ~/.local/bin, or fails as pip does without the package index.
const char* kPipx = R"SH(
echo "$@" >> "$FAKE_PIPX_LOG"
case "$1" in
  install)
    if [ -n "${FAKE_PIPX_SIN_INDICE:-}" ]; then
      echo "ERROR: Could not find a version that satisfies the requirement edge-tts (from versions: none)" >&2
      echo "Fatal error from pip prevented installation. Full pip output in file:" >&2
      exit 1
    fi
    mkdir -p "$HOME/.local/bin" && cp "$FAKE_EDGE" "$HOME/.local/bin/edge-tts" && echo "installed package edge-tts";;
  environment) echo "$HOME/.local/bin";;
esac
)SH";

struct Instalacion {
    TempApp app{"gui"};
    std::string home = app.dir + "/casa";
    std::string tools = app.dir + "/herramientas";  // what the script and the fake use, nothing more
    std::string log = app.dir + "/pipx.log";
    Instalacion() {
        EXPECT_TRUE(mkdirAll(home, 0755));
        EXPECT_TRUE(mkdirAll(tools, 0755));
        for (const char* p : {"timeout", "mkdir", "cp", "ffmpeg", "ffprobe"})
            EXPECT_EQ(::symlink(lookPath(p).value_or("/usr/bin/" + std::string(p)).c_str(), (tools + "/" + p).c_str()), 0)
                << p;
        app.sandbox.setEnv("HOME", home);
        app.sandbox.setEnv("PATH", tools);
        app.sandbox.setEnv("FAKE_PIPX_LOG", log);
        app.sandbox.setEnv("FAKE_EDGE", fakesDir() + "/edge-tts");
        app.sandbox.setEnv("BRENK_EDGE_TTS", std::nullopt);
    }
    void withPipx() { makeScript(tools, "pipx", kPipx); }
    ProcessResult run() {
        ProcessSpec spec;
        spec.path = "/bin/bash";
        spec.args = {std::string(TOLVANE_SOURCE_DIR) + "/scripts/edge-tts.sh"};
        spec.out = Output::collect();
        spec.err = Output::collect();
        return runProcess(Context::background(), std::move(spec));
    }
    std::vector<std::string> calls() {
        std::string t = trimSpace(readFile(log).value_or(""));
        return t.empty() ? std::vector<std::string>{} : split(t, "\n");
    }
};

}  // namespace

TEST(EdgeTtsSetup, InstallsForTheUserAndNarrationFindsIt) {
    Instalacion s;
    s.withPipx();
    ProcessResult r = s.run();
    EXPECT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.out, "setup: edge-tts instalado en " + s.home + "/.local/bin\n");
    ASSERT_TRUE(fileExists(s.home + "/.local/bin/edge-tts"));
    ASSERT_FALSE(s.calls().empty());
    EXPECT_TRUE(hasPrefix(s.calls()[0], "install ")) << s.calls()[0];
    EXPECT_TRUE(hasSuffix(s.calls()[0], " edge-tts")) << s.calls()[0];

    // The user's programs folder is on the search path of a login session:
    // the narration finds edge-tts there, with no variable naming it.
    s.app.sandbox.setEnv("PATH", s.home + "/.local/bin:" + s.tools);
    Salida n = brenk({"narrar", "Hola", "desde", "la", "terminal"});
    EXPECT_EQ(n.code, 0) << n.out << n.err;
    EXPECT_EQ(n.json()["voz"], "es-VE-SebastianNeural") << n.out;

    // Once it is there, the setup does nothing more.
    std::remove(s.log.c_str());
    r = s.run();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(s.calls().empty());
}

TEST(EdgeTtsSetup, WithoutTheIndexOrPipxItSaysSoInOneLineAndGoesOn) {
    Instalacion s;
    const std::string after = "; la voz en línea funcionará cuando lo instales con «pipx install edge-tts»\n";
    ProcessResult sinPipx = s.run();
    EXPECT_TRUE(sinPipx.ok());
    EXPECT_EQ(sinPipx.out, "setup: edge-tts no se instaló (falta pipx)" + after);

    s.withPipx();
    s.app.sandbox.setEnv("FAKE_PIPX_SIN_INDICE", "1");
    ProcessResult sinIndice = s.run();
    EXPECT_TRUE(sinIndice.ok());
    EXPECT_EQ(sinIndice.out, "setup: edge-tts no se instaló (no se alcanza el índice de paquetes de Python)" + after);
    EXPECT_EQ(sinIndice.err, "");  // pip's own lines stay out of the setup's output
    EXPECT_FALSE(fileExists(s.home + "/.local/bin/edge-tts"));

    // Narration then says plainly what to do.
    Salida n = brenk({"narrar", "Hola"});
    EXPECT_EQ(n.code, 1);
    EXPECT_EQ(n.json()["error"],
              "la voz en línea necesita edge-tts, que no está en este equipo: instálalo en una terminal con «sudo apt "
              "install pipx» y «pipx install edge-tts» y vuelve a narrar, o elige en «Voz» una voz de Chatterbox o de "
              "Voicebox")
        << n.out << n.err;
}
