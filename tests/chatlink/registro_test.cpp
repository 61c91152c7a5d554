// The connector's entry in Codex's config.toml: the states read from the
// file, and the append-only registration, read back by Python's tomllib.
#include "chatlink/registro.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "base/files.h"
#include "platform/process.h"
#include "support/conector.h"
#include "support/sandbox.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Members are built in declaration order, so sb must stay first: stand and config take their paths
// from it, and conector comes from stand. The constructor then points CODEX_HOME at the folder
// that holds config, so the functions under test and the tests look at the same file.
struct Codex {
    Sandbox sb;
    ConectorDePrueba stand{sb.root()};
    std::string conector = stand.ruta();
    std::string config = sb.sub("codex/config.toml");
    Codex() { sb.setEnv("CODEX_HOME", sb.sub("codex")); }
    // Reads the state from a string stream, so the table of states needs no file on disk.
    std::string estado(const std::string& text) {
        std::istringstream in(text);
        return registroLocal(in, conector, "tolvane");
    }
    // An empty string stands for success, which lets a test compare both outcomes with one
    // EXPECT_EQ.
    std::string error() {
        auto r = registrarChat();
        return r ? "" : r.error().text();
    }
};

// Turns ".../brenk-ravidor" into ".../Brenk-ravidor". The path must contain that name, since the
// position found is used directly as an index.
std::string otraLetra(std::string p) {
    size_t at = p.find("brenk-ravidor");
    p[at] = 'B';
    return p;
}

// Gives -1 when stat fails, so a missing file is told apart from an empty one.
int64_t tamano(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// What Python's tomllib reads as the entry's command (and, with args, its arguments).
ProcessResult tomllib(const std::string& config, bool args) {
    // The path travels as argv[1], so its characters need no quoting inside the Python code. A
    // missing entry raises KeyError, which ends Python with a failure and makes ok() false.
    std::string code = "import sys, tomllib; d = tomllib.load(open(sys.argv[1], 'rb')); e = d['mcp_servers']['tolvane'];"
                       "print(e['command'])";
    if (args) code += "; print(e['args'])";
    return runProcess(Context::background(), ProcessSpec{.path = "/usr/bin/python3", .args = {"-c", code, config}});
}

constexpr std::string_view kYaHay = "Ya hay una configuración de MCP que requiere revisión en RaviDOR. Se conservó intacta.";

}  // namespace

TEST(RegistroChat, StatesReadFromTheFile) {
    Codex c;
    std::string h = "[mcp_servers.tolvane]\n";
    struct Row {
        std::string text, want;
    };
    std::string doble = c.conector;
    // "/t/bin/x" becomes "/t//bin/x": a doubled slash names the same file, so that row still
    // expects registrado.
    doble.insert(doble.find("/bin/"), "/");
    // Only a plain [mcp_servers.tolvane] header counts as the entry here; a quoted name or a
    // subtable alone leaves it sinVerificar. A command under a later table must not be taken for
    // the entry's own, and the line of 70000 characters spoils the reading even though the entry
    // before it is right.
    for (const Row& r : std::vector<Row>{
             {"", "sinVerificar"},
             {h + "command = \"" + c.conector + "\"\nargs = []\n", "registrado"},
             {h + "command = \"" + doble + "\"\n", "registrado"},
             {h + "command = '" + c.conector + "'\n", "registrado"},
             {h + "command = `" + c.conector + "`\n", "registrado"},
             {h + "command = \"" + c.conector + "\"\nenabled = false\n", "desactivado"},
             {h + "command = \"" + c.conector + "\"\nenabled = true # sí\n", "desactivado"},
             {h + "command = \"/usr/bin/otro\"\n", "revisar"},
             // Linux names are case-sensitive: another letter case is another program.
             {h + "command = \"" + otraLetra(c.conector) + "\"\n", "revisar"},
             {"[mcp_servers.\"tolvane\"]\ncommand = \"" + c.conector + "\"\n", "sinVerificar"},
             {"[mcp_servers.tolvane.env]\nX = \"1\"\n", "sinVerificar"},
             {h + "command = \"/usr/bin/otro\"\n[otra]\ncommand = \"" + c.conector + "\"\n", "revisar"},
             {h + "command = \"" + c.conector + "\"\n" + std::string(70000, '#') + "\n", "sinVerificar"},
         }) {
        EXPECT_EQ(c.estado(r.text), r.want) << r.text.substr(0, 200);
    }
}

TEST(RegistroChat, AppendsExactlyTheEntryOnceAndPythonReadsIt) {
    Codex c;
    ASSERT_TRUE(mkdirAll(c.sb.sub("codex")));
    std::string before = "model = \"o3\"\n\n[mcp_servers.otro]\ncommand = \"/bin/true\"\n";
    ASSERT_TRUE(writeFile(c.config, before));
    EXPECT_EQ(comprobarRegistro(), "sinVerificar");
    EXPECT_EQ(c.error(), "");
    std::string after = *readFile(c.config);
    // The old text stays byte for byte at the front, and the added newline leaves a blank line
    // before the new header.
    EXPECT_EQ(after, before + "\n[mcp_servers.tolvane]\ncommand = \"" + c.conector + "\"\nargs = []\n");
    EXPECT_EQ(comprobarRegistro(), "registrado");
    // A second registration succeeds without writing, because the entry is already there with the
    // same command.
    EXPECT_EQ(c.error(), "");
    EXPECT_EQ(*readFile(c.config), after);

    auto py = tomllib(c.config, true);
    ASSERT_TRUE(py.ok()) << py.err;
    EXPECT_EQ(py.out, c.conector + "\n[]\n");
}

TEST(RegistroChat, OddPathsAreEscapedForToml) {
    Codex c;
    // Quotes and backslashes are special in a TOML basic string; unescaped, they would end the
    // command early or change it.
    std::string raro = c.sb.sub("bin/con \"comillas\" y \\barra");
    ASSERT_TRUE(writeFile(raro, "x", 0755));
    rutaConectorChat = [raro] { return raro; };
    EXPECT_EQ(c.error(), "");
    auto py = tomllib(c.config, false);
    ASSERT_TRUE(py.ok()) << py.err;
    EXPECT_EQ(py.out, raro + "\n");
    // The reader has to undo the same escapes, or the command would not match the connector's
    // path.
    EXPECT_EQ(comprobarRegistro(), "registrado");
}

TEST(RegistroChat, RefusalsLeaveTheFileAsItWas) {
    Codex c;
    ASSERT_TRUE(mkdirAll(c.sb.sub("codex")));
    // The first four texts already hold tolvane under some spelling. The last makes mcp_servers an
    // inline table, which TOML does not let a later header extend, so appending would break the
    // file.
    for (std::string text : {std::string("[mcp_servers.tolvane]\ncommand = \"/usr/bin/otro\"\n"),
                             std::string("[mcp_servers.\"tolvane\"]\ncommand = \"/x\"\n"),
                             std::string("[ mcp_servers . 'tolvane' ]\n"), std::string("\n  \n [mcp_servers.tolvane.env]\n"),
                             std::string("mcp_servers = {}\n")}) {
        ASSERT_TRUE(writeFile(c.config, text));
        EXPECT_EQ(c.error(), kYaHay) << text;
        EXPECT_EQ(*readFile(c.config), text);
    }
    ASSERT_TRUE(writeFile(c.config, "[mcp_servers.tolvane]\nenabled = false\ncommand = \"" + c.conector + "\"\n"));
    EXPECT_EQ(comprobarRegistro(), "desactivado");
    // The command is the right one, yet registering does not switch a disabled entry back on.
    EXPECT_EQ(c.error(), kYaHay);

    // A link, or a file over 4 MiB: left alone.
    std::string real = c.sb.sub("real.toml");
    ASSERT_TRUE(writeFile(real, "x = 1\n"));
    ::unlink(c.config.c_str());
    ASSERT_EQ(::symlink(real.c_str(), c.config.c_str()), 0);
    EXPECT_EQ(c.error(), "Revisa los servidores MCP en RaviDOR.");
    EXPECT_EQ(*readFile(real), "x = 1\n");
    ::unlink(c.config.c_str());
    // 4 MiB is 4194304 bytes, so this file is one byte over the limit.
    ASSERT_TRUE(writeFile(c.config, std::string(4194305, '#')));
    EXPECT_EQ(c.error(), "Revisa los servidores MCP en RaviDOR.");
    EXPECT_EQ(tamano(c.config), 4194305);
}

TEST(RegistroChat, ARelativeCodexHomeHasNoFile) {
    Codex c;
    c.sb.setEnv("CODEX_HOME", "codex");
    EXPECT_EQ(configChat(), "");
    EXPECT_EQ(comprobarRegistro(), "sinVerificar");
    EXPECT_EQ(c.error(), "No se encontró el conector de esta copia de Tolvane.");
    // An empty CODEX_HOME counts as unset and falls back to the home folder, unlike the relative
    // path above, which gives no file at all.
    c.sb.setEnv("CODEX_HOME", "");
    EXPECT_EQ(configChat(), c.sb.home() + "/.codex/config.toml");
}
