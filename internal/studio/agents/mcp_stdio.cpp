// The stdio tool server: JSON-RPC 2.0, one compact line per message, every
// request on a task of its own, the tools of the table run by the runner on
// a fresh App for every call.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "agents/mcp.h"
#include "agents/vista.h"
#include "app/app.h"
#include "base/strings.h"
#include "base/tareas.h"
#include "base/edition.h"
#include "base/version.h"

namespace studio {

namespace {

// Newest first: initialize answers with the front entry when the client asks for a version that is
// not listed, so a newer one belongs at the front.
const std::vector<std::string>& versiones() {
    static const std::vector<std::string> v{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return v;
}

// Goes out as "instructions" in the answer to initialize. The tool, parameter and section names
// quoted in it are plain text that nothing ties to the tool table, so a rename there has to be
// repeated here.
constexpr const char* kInstrucciones =
    "Tolvane es un editor de video con IA en el PC del usuario. Estas herramientas editan sus proyectos igual que "
    "la herramienta de comandos brenk: los cambios quedan en el historial como hechos por Claude y la interfaz "
    "de Brenk los muestra al momento. Empieza con «estado». Lee «guia» con el tema «completa» al empezar y luego "
    "solo el tema que necesites; manda con «proyecto_ops» el «rev» que te dio «proyecto_ver». Los tiempos son "
    "segundos de la secuencia; «in» y «out» son tiempos del archivo; las rutas son relativas a la carpeta de "
    "trabajo de Brenk. Antes de dar algo por terminado míralo con «fotograma» (proyecto:ID da el cuadro como al "
    "exportar). «exportar» y «subtitulos» siguen en segundo plano: si no terminan dentro de la espera, síguelos con "
    "«trabajo». «proyecto_ops» devuelve solo lo que cambió (lo nuevo con su id) y «proyecto_ver» acepta «seccion», "
    "«desde» y «hasta» para no traer el proyecto entero. Después de crear o cambiar un componente o una capa, "
    "espera con «capas» antes de pedir fotogramas. Cambiar clips, videos encima o zonas hace que el análisis de la "
    "persona de las capas de ese tramo corra otra vez (los cuadros iguales se reusan en segundos, los cambiados se "
    "analizan de nuevo; un cambio de look, zoom o velocidad los cambia todos, y con textos dinámicos sobre un video "
    "entero eso lleva varios minutos por minuto de video): agrupa esos cambios y hazlos antes de poner efectos. No "
    "generes con IA ni descargues de internet con estas herramientas: cuesta dinero o necesita permiso, y se hace "
    "desde la ventana.";

// One thread reads and cuts the input into lines, finishLine checks each line and starts a task,
// and handle answers from that task through send. Answers can therefore leave in another order
// than the requests came; the client pairs them by id. The runner is held by reference and must
// outlive this object.
class Stdio {
public:
    Stdio(mcpServer& s, int in, size_t maxLine) : s_(s), in_(in), maxLine_(maxLine) {}

    // Reads until the input ends, then waits for the requests still running, so their answers are
    // written before it returns.
    void serve() {
        std::string line;
        bool tooLong = false;
        std::vector<char> buf(1 << 20);
        for (;;) {
            ssize_t n = ::read(in_, buf.data(), buf.size());
            // A signal can interrupt the read before any byte arrives; that is not the end of the
            // input.
            if (n < 0 && errno == EINTR) continue;
            // Zero is the end of the input; a read error ends the loop the same way.
            if (n <= 0) break;
            size_t from = 0;
            for (size_t i = 0; i < size_t(n); i++) {
                if (buf[size_t(i)] != '\n') continue;
                // With "ab\ncd" in the buffer, "ab" completes a line at i = 2, from becomes 3, and
                // the "cd" left over is added to line after the loop, to be finished by a later
                // read.
                piece(line, tooLong, buf.data() + from, i - from);
                finishLine(line, tooLong);
                from = i + 1;
            }
            piece(line, tooLong, buf.data() + from, size_t(n) - from);
        }
        // A last line without its newline still counts. tooLong is tested as well because piece
        // leaves an overlong line empty.
        if (!line.empty() || tooLong) finishLine(line, tooLong);
        (void)pedidos_.Wait();
    }

private:
    mcpServer& s_;
    int in_;
    size_t maxLine_;
    // Last: every request's task ends before the reader goes.
    Tareas pedidos_{"pedidos"};

    // Adds to the line being read, but never holds more of it than the limit.
    void piece(std::string& line, bool& tooLong, const char* p, size_t n) {
        if (tooLong) return;
        // A line of exactly maxLine_ bytes passes. With a limit of 10 and 8 bytes held, 2 more fit
        // and 3 more drop the whole line.
        if (line.size() + n > maxLine_) {
            tooLong = true;
            // The swap gives the memory back, where clear would keep the capacity of a line that
            // may have grown to megabytes.
            std::string().swap(line);
            return;
        }
        line.append(p, n);
    }

    // Turns one complete line into a task, or into an error answer when it is no usable request.
    // Both line and tooLong are reset before any return, since the reader goes on filling them.
    void finishLine(std::string& line, bool& tooLong) {
        if (tooLong) {
            tooLong = false;
            line.clear();
            // The skipped line was never parsed, so its id is unknown and the error carries a null
            // id, as JSON-RPC has it.
            fail(Json(nullptr), -32700, "JSON inválido");
            return;
        }
        std::string text = trimSpace(line);
        line.clear();
        // A blank line is passed over without an answer.
        if (text.empty()) return;
        auto doc = parseJsonNumbers(text);
        // A batch, which JSON-RPC writes as an array, is refused here too: only an object is
        // taken.
        if (!doc || !doc->is_object()) return fail(Json(nullptr), -32700, "JSON inválido");
        const Json& m = *doc;
        // The pointers it returns lead into doc and are valid only while finishLine runs.
        auto field = [&](const char* k) -> const Json* {
            auto it = m.find(k);
            return it == m.end() ? nullptr : &*it;
        };
        const Json* jr = field("jsonrpc");
        const Json* me = field("method");
        // Only the types are checked: a missing or null "jsonrpc" is accepted, and its text is not
        // compared with "2.0".
        if ((jr && !jr->is_string() && !jr->is_null()) || (me && !me->is_string() && !me->is_null()))
            return fail(Json(nullptr), -32700, "JSON inválido");
        std::string method = me && me->is_string() ? me->get<std::string>() : "";
        if (method.empty()) return;  // a response of the client, or nothing to do
        const Json* id = field("id");
        // An explicit null id counts as no id, so such a request runs but gets no answer.
        bool notification = !id || id->is_null();
        // Arguments as the tools read them (a generic map, every number a double);
        // the id alone keeps its literal text, to go back unchanged.
        Json params = field("params") ? aGenerico(*field("params")) : Json();
        bool hasParams = field("params") != nullptr;
        // A copy, as are the other values the task captures: doc is gone once finishLine returns,
        // while the task may still be running.
        Json idv = id ? *id : Json(nullptr);
        (void)pedidos_.Go([this, idv, notification, method, params, hasParams](const Context& ctx) {
            handle(ctx, idv, notification, method, params, hasParams);
        });
    }

    void send(Json msg) {
        auto text = encodeJson(sortedKeys(msg));
        // A message that cannot be encoded is dropped, and its request stays without an answer.
        if (!text) return;
        *text += '\n';
        // Requests answer from several tasks at once; the lock keeps each line whole on the
        // output.
        std::lock_guard lk(s_.outMu);
        if (s_.out) s_.out(*text);
    }

    void result(const Json& id, Json r) {
        Json m = Json::object();
        m["jsonrpc"] = "2.0";
        m["id"] = id;
        m["result"] = std::move(r);
        send(std::move(m));
    }

    void fail(const Json& id, int code, const std::string& message) {
        Json e = Json::object();
        e["code"] = code;
        e["message"] = message;
        Json m = Json::object();
        m["jsonrpc"] = "2.0";
        m["id"] = id;
        m["error"] = std::move(e);
        send(std::move(m));
    }

    // Notifications are carried out where they have an effect and never answered.
    void handle(const Context& ctx, const Json& id, bool notification, const std::string& method, const Json& params,
                bool hasParams) {
        auto answer = [&](Json r) {
            if (!notification) result(id, std::move(r));
        };
        auto refuse = [&](int code, const std::string& msg) {
            if (!notification) fail(id, code, msg);
        };
        if (method == "ping") return answer(Json::object());
        if (method == "initialize") {
            std::string asked;
            if (params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string())
                asked = params["protocolVersion"].get<std::string>();
            // "2024-11-05" is in the list and comes back as asked; "2023-01-01", or no text at
            // all, gets the front entry.
            std::string v = versiones().front();
            for (const auto& k : versiones()) {
                if (k == asked) v = k;
            }
            Json tools = Json::object();
            tools["listChanged"] = false;
            Json caps = Json::object();
            caps["tools"] = tools;
            Json info = Json::object();
            info["name"] = std::string(kEdition.connector);
            info["title"] = std::string(kEdition.title);
            info["version"] = std::string(kVersion);
            Json r = Json::object();
            r["protocolVersion"] = v;
            r["capabilities"] = caps;
            r["serverInfo"] = info;
            r["instructions"] = kInstrucciones;
            return answer(std::move(r));
        }
        if (method == "tools/list") {
            Json list = Json::array();
            for (const auto& t : mcpTools()) {
                Json e = Json::object();
                e["name"] = t.name;
                e["title"] = t.title;
                e["description"] = t.description;
                e["inputSchema"] = t.schema();
                if (t.readOnly) {
                    Json a = Json::object();
                    a["readOnlyHint"] = true;
                    e["annotations"] = a;
                }
                list.push_back(std::move(e));
            }
            Json r = Json::object();
            r["tools"] = std::move(list);
            return answer(std::move(r));
        }
        if (method == "tools/call") {
            if (!hasParams || !params.is_object()) return refuse(-32602, "parámetros inválidos");
            const Json* name = params.contains("name") ? &params["name"] : nullptr;
            const Json* args = params.contains("arguments") ? &params["arguments"] : nullptr;
            // A null name or null arguments count as absent. Any other wrong type is refused
            // before a tool is looked up.
            if ((name && !name->is_string() && !name->is_null()) || (args && !args->is_object() && !args->is_null()))
                return refuse(-32602, "parámetros inválidos");
            std::string tool = name && name->is_string() ? name->get<std::string>() : "";
            const mcpTool* t = findTool(tool);
            if (!t) return refuse(-32602, "herramienta desconocida: " + tool);
            mcpArgs a;
            if (args && args->is_object()) a.v = *args;
            // The handler runs within this request's task, so a slow tool holds up neither the
            // reader nor the other requests.
            auto r = s_.callHandler(ctx, t->handler, a);
            Json out = Json::object();
            if (r) {
                Json content = Json::array();
                for (auto& c : *r) content.push_back(c);
                out["content"] = std::move(content);
                out["isError"] = false;
            } else {
                // A tool that fails still gives a JSON-RPC result, marked with isError, so the
                // model can read the reason; protocol errors are kept for bad parameters and
                // unknown tools.
                Json err = Json::object();
                err["error"] = r.error().text();
                out["content"] = Json::array({mcpText(err)});
                out["isError"] = true;
            }
            return answer(std::move(out));
        }
        refuse(-32601, "método no disponible: " + method);
    }
};

}  // namespace

// The order matters: serve comes back once the requests have ended, and only then are the
// background jobs they started cancelled.
int serveMCP(mcpServer& s, int inFd, size_t maxLine) {
    Stdio io(s, inFd, maxLine);
    io.serve();
    s.cancelAll();
    return 0;
}

int RunMCP(int inFd, int outFd) {
    // The factory builds a new App each time it is called, so calls do not share one.
    mcpServer s("", []() -> Result<std::shared_ptr<App>> {
        auto app = TRY(NewApp("cli"));
        return std::shared_ptr<App>(std::move(app));
    });
    // A write may take only part of the text: of 100 bytes it may accept 60, and the loop then
    // sends the other 40. On a failed write the rest of the line is given up.
    s.out = [outFd](std::string_view text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(outFd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += size_t(n);
        }
    };
    int code = serveMCP(s, inFd);
    // The cancelled jobs get a moment to stop their work (an export removes
    // its unfinished file); the process does not wait for them beyond it.
    if (!s.waitTasks(10)) {
        // _Exit runs no destructors and flushes nothing, hence the flush first. A normal return
        // would destroy s, which joins its jobs and could wait far longer than the 10 seconds.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace studio
