/*
 * Answers the settings dialog and its neighbours: key test, model list, system check and repairs,
 * Claude Code sign-in and the desktop connector. A settings change goes through check, which
 * decides without touching the settings, then apply, which changes them in memory, then Save and
 * Bump; this order keeps a refused change from being half applied. The snapshot functions give the
 * state poll its view of the same store, with keys masked. Handlers use their service without a
 * null test, so their routes need that service to be there.
 */
#include "server/server_ajustes.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "base/edition.h"
#include "core/core.h"
#include "core/escritorio.h"
#include "core/reparaciones.h"
#include "core/secrets.h"
#include "core/sistema.h"
#include "gen/jobs.h"
#include "platform/desktop.h"
#include "server/server.h"
#include "server/server_cuenta.h"
#include "server/state.h"

namespace studio {

namespace {

// The settings change: every member optional; absent or null changes nothing.
struct configBody {
    // An empty string is a given value, not an absent one: an empty claudePath is stored as empty,
    // while an empty sandModel is passed over in apply.
    std::optional<std::string> sandKey, orKey, googleKey, workspace, sandModel;
    std::optional<double> sandPrice;
    std::optional<bool> autoDownload;
    std::optional<std::string> vozPerfil, vozChatterbox;
    // The opposite of the stored SinAvisoVersiones; apply and snapshotConfig both turn it round.
    std::optional<bool> avisoVersiones;
    std::optional<std::string> idioma, explainerLib, claudePath, claudePermission;
    // Read only by check and not stored, so each switch to bypassPermissions needs its own
    // confirmation.
    std::optional<bool> claudePermissionConfirm;
    std::optional<std::string> bashPath;
    // The link between JSON names and members; a new setting needs its line here as well as its
    // step in apply.
    static constexpr auto jsonFields() {
        return std::tuple{field("sandKey", &configBody::sandKey),
                          field("orKey", &configBody::orKey),
                          field("googleKey", &configBody::googleKey),
                          field("workspace", &configBody::workspace),
                          field("sandModel", &configBody::sandModel),
                          field("sandPrice", &configBody::sandPrice),
                          field("autoDownload", &configBody::autoDownload),
                          field("vozPerfil", &configBody::vozPerfil),
                          field("vozChatterbox", &configBody::vozChatterbox),
                          field("avisoVersiones", &configBody::avisoVersiones),
                          field("idioma", &configBody::idioma),
                          field("explainerLib", &configBody::explainerLib),
                          field("claudePath", &configBody::claudePath),
                          field("claudePermission", &configBody::claudePermission),
                          field("claudePermissionConfirm", &configBody::claudePermissionConfirm),
                          field("bashPath", &configBody::bashPath)};
    }
};

struct idBody {
    std::string id;
    static constexpr auto jsonFields() { return std::tuple{field("id", &idBody::id)}; }
};

// provider stays empty when the body brings none, and testKey passes it on like that.
struct providerBody {
    std::string provider;
    static constexpr auto jsonFields() { return std::tuple{field("provider", &providerBody::provider)}; }
};

// A name cut to its first max letters followed by "…" when longer, then trimmed.
std::string cutName(const std::string& s, size_t max) {
    // Counts letters, not bytes, so an accented letter is not split. With max 40, a name of 45
    // letters keeps 40 and gains "…", 41 in all; one of exactly 40 stays whole. The trim comes
    // last, so outer spaces count towards the limit.
    std::string out = runeCount(s) > max ? truncateRunes(s, max) + "…" : s;
    return trimSpace(out);
}

// The empty string is not a mode, so a change that sends one is refused rather than taken as a
// reset.
bool knownPermission(const std::string& mode) {
    return mode == "auto" || mode == "acceptEdits" || mode == "bypassPermissions";
}

// What the change will do, decided before anything is applied.
struct Plan {
    std::optional<std::string> workspace;  // trimmed, folder already there
    // True when the new folder is not the one the running core works in; the answer hands it to
    // the window.
    bool restart = false;
};

// Checks every member; the first refusal in the table's order is answered
// and nothing is applied.
Result<Plan> check(Core& core, const configBody& b, int& status) {
    // The status for a refused request. Only the key test below changes it, to 500, and config
    // uses it when there is no plan.
    status = 400;
    Plan plan;
    std::string ws;
    if (b.workspace) {
        ws = trimSpace(*b.workspace);
        // A relative path would depend on the folder the program was started from.
        if (ws.empty() || !pathIsAbs(ws)) return fail("la carpeta de trabajo debe ser una ruta completa");
    }
    // Empty is accepted: it stores no choice, and idiomaEnUso then decides.
    if (b.idioma && !b.idioma->empty() && *b.idioma != "es" && *b.idioma != "en" && *b.idioma != "pt")
        return fail("idioma desconocido");
    if (b.claudePermission) {
        if (!knownPermission(*b.claudePermission)) return fail("modo de permisos inválido");
        // Only the step into bypassPermissions needs the confirmation. With "auto" stored, an
        // absent or false confirmation is refused; with bypassPermissions already stored, sending
        // the same mode again passes.
        if (*b.claudePermission == "bypassPermissions" &&
            core.Store->Config().ClaudePermission != "bypassPermissions" && !b.claudePermissionConfirm.value_or(false))
            return fail("para quitar la revisión de Claude Code hay que confirmarlo en Ajustes");
    }
    // A key that cannot be protected is the program's failure, not the person's.
    for (const auto* key : {&b.sandKey, &b.orKey, &b.googleKey}) {
        // A trial whose result is thrown away: the key itself is set in apply, once every other
        // member has passed too.
        if (!*key) continue;
        if (auto e = encryptKey(**key); !e) {
            status = 500;
            return fail(e.error());
        }
    }
    if (b.workspace) {
        // The folder comes last because creating it leaves a mark on the disk: a refusal for any
        // other member then leaves no new folder behind.
        if (!mkdirAll(ws, 0755) || !dirExists(ws)) return fail("no se pudo crear o acceder a esa carpeta");
        plan.workspace = ws;
        // Cleaned forms are compared, so a different spelling of the same path, such as an extra
        // end slash, asks for no restart.
        plan.restart = pathClean(ws) != pathClean(core.WS.Root);
    }
    return plan;
}

// Applies a checked change to the settings in memory.
Result<void> apply(Server& s, const configBody& b, const Plan& plan) {
    Store& store = *s.svc().core->Store;
    // The keys go first because their setters can fail. TRY then returns before the other settings
    // are touched, and config answers 500 without saving.
    if (b.sandKey) TRY(store.SetSandKey(*b.sandKey));
    if (b.orKey) TRY(store.SetORKey(*b.orKey));
    if (b.googleKey) TRY(store.SetGoogleKey(*b.googleKey));
    // The notice was about the keys in use until now, so any new key clears it.
    if ((b.sandKey || b.orKey || b.googleKey) && s.svc().gen) s.svc().gen->setAuthErr("");
    // The other members change in one call, so they reach the settings together. Members that were
    // not sent keep their stored value.
    store.UpdateConfig([&](Config& c) {
        if (plan.workspace) c.Workspace = *plan.workspace;
        // A blank model is ignored and the stored one stays.
        if (b.sandModel && !trimSpace(*b.sandModel).empty()) c.SandModel = trimSpace(*b.sandModel);
        // Prices from 0 up to but not including 100 are taken. A price of -1 or 100 is passed over
        // without an error: the answer is still ok and the old price stays.
        if (b.sandPrice && *b.sandPrice >= 0 && *b.sandPrice < 100) c.SandPrice = *b.sandPrice;
        if (b.autoDownload) c.AutoDownload = *b.autoDownload;
        if (b.vozPerfil) c.VozPerfil = cutName(*b.vozPerfil, 120);
        if (b.vozChatterbox) c.VozChatterbox = cutName(*b.vozChatterbox, 40);
        if (b.avisoVersiones) c.SinAvisoVersiones = !*b.avisoVersiones;
        if (b.idioma) c.Idioma = *b.idioma;
        // In the portable edition this member is accepted and has no effect.
        if (b.explainerLib && !kEdition.portable) c.ExplainerLib = trimSpace(*b.explainerLib);
        if (b.claudePath) c.ClaudePath = trimSpace(*b.claudePath);
        if (b.claudePermission) c.ClaudePermission = *b.claudePermission;
        if (b.bashPath) c.BashPath = trimSpace(*b.bashPath);
    });
    return {};
}

// The App's function wins over the stored choice. Without it, a stored "en" gives "en", and an
// empty or unknown value gives "es".
std::string idiomaEnUso(Server& s, const Config& cfg) {
    if (s.svc().idioma) return s.svc().idioma();
    if (cfg.Idioma == "es" || cfg.Idioma == "en" || cfg.Idioma == "pt") return cfg.Idioma;
    return "es";
}

// Whether the query asks for a new measure: its first fresh is exactly "1".
bool fresh(Request& r) {
    return r.query("fresh") == "1";
}

}  // namespace

// A body that does not decode gives 400, a refused change the status check chose, and a failure to
// set or save 500. Bump comes after Save, so it runs only for a change that was stored.
void config(Server& s, Response& w, Request& r) {
    configBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    Core& core = *s.svc().core;
    int status = 400;
    auto plan = check(core, b, status);
    if (!plan) return writeErr(w, status, plan.error());
    if (auto e = apply(s, b, *plan); !e) return writeErr(w, 500, e.error());
    if (auto e = core.Store->Save(); !e) return writeErr(w, 500, e.error());
    core.Bump();
    writeJSON(w, 200, Json{{"ok", true}, {"restart", plan->restart}});
}

void testKey(Server& s, Response& w, Request& r) {
    providerBody b;
    // A body that does not decode tests the Sand.AI key.
    (void)readBody(r, b);
    if (auto e = s.svc().gen->TestKey(r.context(), b.provider); !e) return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void models(Server& s, Response& w, Request& r) {
    Json list = Json::array();
    for (const auto& m : s.svc().gen->Models(r.context())) list.push_back(toJson(m));
    writeJSONText(w, 200, encodeJson(Json{{"models", std::move(list)}}));
}

void systemCheck(Server& s, Response& w, Request& r) {
    // The Claude Code rows are measured again rather than remembered.
    if (fresh(r) && s.svc().claude) s.svc().claude->ResetCache();
    // Stands in when the App gave no sources. It is static because src is a reference and needs an
    // object that lasts for the whole call.
    static const SystemCheckSources none;
    const SystemCheckSources& src = s.svc().checkSources ? *s.svc().checkSources : none;
    Json items = Json::array();
    for (const auto& it : SystemCheck(*s.svc().core, r.context(), src, s.svc().fixes)) items.push_back(toJson(it));
    writeJSONText(w, 200, encodeJson(Json{{"items", std::move(items)}}));
}

void systemFix(Server& s, Response& w, Request& r) {
    idBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    // The id is passed on as it came, empty or not; RunFix decides whether it names a repair. The
    // kind it returns goes to the window unchanged.
    auto kind = s.svc().fixes->RunFix(b.id);
    if (!kind) return writeErr(w, 400, kind.error());
    writeJSON(w, 200, Json{{"kind", *kind}, {"ok", true}});
}

void claudeAuth(Server& s, Response& w, Request& r) {
    ClaudeSesion& claude = *s.svc().claude;
    // One answer drives both steps: the remembered state is dropped, and AuthStatus is told that a
    // new measure was asked for.
    bool force = fresh(r);
    if (force) claude.ResetCache();
    writeJSON(w, 200, claude.AuthStatus(force));
}

void claudeLogin(Server& s, Response& w, Request&) {
    ClaudeSesion& claude = *s.svc().claude;
    // Forgotten before the sign-in starts, so that a state measured earlier is not shown as the
    // result of this sign-in.
    claude.ResetCache();
    if (auto started = claude.Login(); !started) return writeErr(w, 400, started.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void desktopStatus(Server&, Response& w, Request&) {
    writeJSON(w, 200, DesktopConnection());
}

void desktopConnect(Server&, Response& w, Request&) {
    auto st = ConnectDesktop();
    // A failed connection is answered as 400 with its reason; on success the window gets the new
    // state at once, without a second request.
    if (!st) return writeErr(w, 400, st.error());
    writeJSON(w, 200, *st);
}

Json snapshotConfig(Snapshot& snap) {
    Core* core = snap.server.svc().core;
    // A server without a core still answers the poll, with an empty object.
    if (!core) return Json::object();
    const Config& c = snap.cfg;
    Store& store = *core->Store;
    // The full keys stay in this function: the answer takes from each only whether it exists and
    // its masked form.
    std::string sand = store.SandKey(), openrouter = store.ORKey(), google = store.GoogleKey();
    // Some values come in pairs that can differ. "workspace" is the folder in use and
    // "workspaceSaved" the stored one, which differ between a change of folder and the restart.
    // "idioma" is the stored choice and may be empty, while "idiomaActivo" is the language really
    // in effect. "ffmpeg" is true only when both ffmpeg and ffprobe are found.
    std::vector<std::pair<std::string, Json>> v{
        {"hasSandKey", !sand.empty()},
        {"sandKeyMasked", maskKey(sand)},
        {"hasORKey", !openrouter.empty()},
        {"orKeyMasked", maskKey(openrouter)},
        {"hasGoogleKey", !google.empty()},
        {"googleKeyMasked", maskKey(google)},
        {"workspace", core->WS.Root},
        {"workspaceSaved", c.Workspace},
        {"sandModel", c.SandModel},
        {"sandPrice", c.SandPrice},
        {"autoDownload", c.AutoDownload},
        {"avisoVersiones", !c.SinAvisoVersiones},
        {"idioma", c.Idioma},
        {"idiomaActivo", idiomaEnUso(snap.server, c)},
        {"vozPerfil", c.VozPerfil},
        {"vozChatterbox", c.VozChatterbox},
        {"explainerLib", c.ExplainerLib},
        {"claudePath", c.ClaudePath},
        {"claudePermission", c.ClaudePermission},
        {"bashPath", c.BashPath},
        // Whether a folder picker can show: over the window, or on the main
        // thread of a program with a display; without one the button is not offered.
        {"canPickFolder", CanPickFolder()},
        {"cuentaEnLinea", cuentaEnLinea(snap.server)},
        {"ffmpeg", !core->ff().ffmpeg.empty() && !core->ff().ffprobe.empty()},
        {"folders", toJson(folderTable())},
    };
    return sortedObject(std::move(v));
}

Json snapshotAuthError(Snapshot& snap) {
    GenManager* gen = snap.server.svc().gen;
    // Without a generation manager the value is an empty string, so the window gets a string in
    // both cases.
    return gen ? gen->authErr() : std::string();
}

}  // namespace studio
