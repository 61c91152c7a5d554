/*
 * Finds out whether Codex's config.toml starts this program's connector, and adds the entry when
 * it is missing. registrarChat first asks comprobarRegistro for the present state, then reads the
 * file whole, appends the text from textoEntradaChat if nothing there conflicts, and asks again
 * before it reports success. The state comes from registroLocal, a line scanner that looks at one
 * table's command and enabled keys and uses unquote to undo the escapes the writer made. Both
 * sides take the connector's path from rutaConectorChat, so replacing that function changes what
 * is written and what is compared.
 */
#include "chatlink/registro.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <cstdlib>
#include <fstream>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

// Bytes in one line of the configuration; a longer line ends the scan as "sinVerificar".
constexpr size_t kLineaMax = 65536;
constexpr int64_t kConfigMax = 4194304;

constexpr std::string_view kSinConector = "No se encontró el conector de esta copia de Tolvane.";
constexpr std::string_view kRevisaServidores = "Revisa los servidores MCP en RaviDOR.";
constexpr std::string_view kYaHay = "Ya hay una configuración de MCP que requiere revisión en RaviDOR. Se conservó intacta.";
constexpr std::string_view kNoComprobado = "No se pudo comprobar el registro en RaviDOR.";

// Empty when the executable's folder cannot be found, which registrarChat reports as a missing
// connector.
std::string conectorPorDefecto() {
    auto dir = executableDir();
    if (!dir) return {};
    return pathJoin(*dir, "brenk-ravidor");
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A double-quoted string with backslash escapes, or a back-quoted raw one,
// the whole value and nothing after it.
bool unquote(std::string_view v, std::string& out) {
    // After a false return this may hold the part decoded so far, so the caller must not use it.
    out.clear();
    if (v.size() < 2) return false;
    if (v.front() == '`') {
        if (v.back() != '`') return false;
        std::string_view in = v.substr(1, v.size() - 2);
        if (in.find('`') != std::string_view::npos) return false;
        out = std::string(in);
        return true;
    }
    if (v.front() != '"' || v.back() != '"') return false;
    std::string_view in = v.substr(1, v.size() - 2);
    for (size_t i = 0; i < in.size(); i++) {
        char c = in[i];
        // A bare quote inside means the value ended earlier, as in "a" "b", and that is refused.
        if (c == '"' || c == '\n') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash; a backslash with nothing after it fails.
        if (++i >= in.size()) return false;
        char e = in[i];
        auto hex = [&](size_t n) -> bool {
            uint32_t r = 0;
            for (size_t k = 1; k <= n; k++) {
                if (i + k >= in.size()) return false;
                int d = hexDigit(in[i + k]);
                if (d < 0) return false;
                r = r * 16 + uint32_t(d);
            }
            i += n;
            if (n == 2)
                out += char(r);
            else
                appendRune(out, char32_t(r));
            return true;
        };
        switch (e) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'x': if (!hex(2)) return false; break;
            case 'u': if (!hex(4)) return false; break;
            case 'U': if (!hex(8)) return false; break;
            default:
                // Octal escapes need exactly three digits: \101 is 1*64 + 0*8 + 1 = 65, the letter
                // A.
                if (e >= '0' && e <= '7' && i + 2 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '7' &&
                    in[i + 2] >= '0' && in[i + 2] <= '7') {
                    out += char((e - '0') * 64 + (in[i + 1] - '0') * 8 + (in[i + 2] - '0'));
                    i += 2;
                    break;
                }
                return false;
        }
    }
    return true;
}

bool mismoConector(const std::string& command, std::string_view conector) {
    // An empty or relative command never matches, which is also how a value that could not be
    // unquoted ends up.
    if (command.empty() || command.front() != '/') return false;
    // Linux names are case-sensitive: the two paths compare exactly once cleaned.
    return pathClean(command) == pathClean(std::string(conector));
}

}  // namespace

std::function<std::string()> rutaConectorChat = conectorPorDefecto;

std::string configChat() {
    std::string dir;
    if (const char* v = std::getenv("CODEX_HOME"); v && *v) {
        dir = v;
    } else if (auto home = userHomeDir(); home && !home->empty()) {
        dir = pathJoin(*home, ".codex");
    }
    // A relative CODEX_HOME does not fall back to the home folder; the result is simply empty.
    if (dir.empty() || dir.front() != '/') return {};
    return pathJoin(dir, "config.toml");
}

std::string entradaChat(const Edition& e) {
    return std::string(e.chatEntry);
}

std::string textoEntradaChat(std::string_view nombre, std::string_view conector) {
    std::string q = "\"";
    for (unsigned char c : conector) {
        if (c == '\\' || c == '"') {
            q += '\\';
            q += char(c);
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\t') {
            q += "\\t";
        } else if (c == '\r') {
            q += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            q += Sprintf("\\u%04X", int(c));
        } else {
            q += char(c);
        }
    }
    q += '"';
    // The leading line feed keeps the header on its own line when the file does not end with one.
    return "\n[mcp_servers." + std::string(nombre) + "]\ncommand = " + q + "\nargs = []\n";
}

std::string registroLocal(std::istream& in, std::string_view conector, std::string_view nombre) {
    const std::string header = "[mcp_servers." + std::string(nombre) + "]";
    bool found = false, disabled = false, matches = false;
    std::string line;
    while (true) {
        line.clear();
        // A line is read up to its end or past the limit, never further.
        int ch;
        // Tells the end of the input from a blank line, and lets a last line without a line feed
        // still be handled.
        bool any = false;
        while ((ch = in.get()) != EOF) {
            any = true;
            if (ch == '\n') break;
            line += char(ch);
            if (line.size() > kLineaMax) return "sinVerificar";
        }
        if (!any) break;
        std::string t = trimSpace(line);
        if (t.starts_with('[')) {
            // The next header of any kind closes the table, so keys of other servers are not taken
            // for this one's.
            if (found) break;
            found = t == header;
            continue;
        }
        if (!found) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimSpace(t.substr(0, eq)), value = trimSpace(t.substr(eq + 1));
        if (key == "command") {
            std::string cmd;
            if (!unquote(value, cmd)) {
                // A single-quoted TOML string has no escapes, so its content is taken as it
                // stands.
                if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
                    cmd = value.substr(1, value.size() - 2);
                else
                    cmd.clear();
            }
            matches = mismoConector(cmd, conector);
        } else if (key == "enabled") {
            // Without this key the entry counts as enabled; any value other than a bare true
            // disables it.
            disabled = value != "true";
        }
    }
    if (in.bad() || !found) return "sinVerificar";
    // Comes before the path comparison, so a disabled entry is reported as such even when its
    // command is another program.
    if (disabled) return "desactivado";
    if (matches && fileExists(std::string(conector))) return "registrado";
    return "revisar";
}

std::string comprobarRegistro() {
    std::string path = configChat();
    if (path.empty()) return "sinVerificar";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "sinVerificar";
    return registroLocal(in, rutaConectorChat());
}

Result<void> registrarChat() {
    std::string path = configChat();
    std::string conector = rutaConectorChat();
    if (path.empty() || conector.empty() || !fileExists(conector)) return fail(std::string(kSinConector));
    // Makes a repeated call harmless: an entry that already works is not appended twice.
    if (comprobarRegistro() == "registrado") return {};
    TRY(mkdirAll(pathDir(path), 0700));

    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > kConfigMax))
        return fail(std::string(kRevisaServidores));
    // One descriptor serves for reading and appending, so the text checked and the text extended
    // belong to the same file. O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_APPEND puts
    // the write at the end.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        if (err == ELOOP) return fail(std::string(kRevisaServidores));
        return fail(pathError("open", path, err));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // What was opened is checked again: the name may have changed since the lstat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kConfigMax)
        return fail(std::string(kRevisaServidores));

    std::string content;
    char buf[65536];
    for (;;) {
        // The offset is the amount read so far, so short reads continue where they stopped and an
        // interrupted one is repeated.
        ssize_t n = ::pread(fd, buf, sizeof buf, off_t(content.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string(kYaHay));
        }
        if (n == 0) break;
        content.append(buf, size_t(n));
        if (int64_t(content.size()) >= kConfigMax) return fail(std::string(kYaHay));
    }
    // Catches spellings registroLocal does not recognise, such as spaces or quotes around the
    // name, and subtables like [mcp_servers.name.env]. The closing dot or bracket keeps a longer
    // name that merely begins with this one from matching.
    static const RE2 tabla("(?m)^\\s*\\[\\s*mcp_servers\\s*\\.\\s*[\"']?" + RE2::QuoteMeta(entradaChat()) +
                           "[\"']?\\s*[.\\]]");
    // With mcp_servers written as one inline value, TOML does not allow a further table to be
    // added under it.
    static const RE2 entera("(?m)^\\s*mcp_servers\\s*=");
    if (RE2::PartialMatch(content, tabla) || RE2::PartialMatch(content, entera)) return fail(std::string(kYaHay));

    TRY(writeAll(fd, textoEntradaChat(entradaChat(), conector), path));
    // Reads the file from disk again. On failure the appended entry stays in the file.
    if (comprobarRegistro() != "registrado") return fail(std::string(kNoComprobado));
    return {};
}

}  // namespace studio
