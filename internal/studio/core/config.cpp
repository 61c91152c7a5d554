/*
 * Opens, shares and saves the settings, the clear service keys and the asset and reference maps of
 * one data folder. openStoreFor may first copy settings from another folder, then reads the files,
 * fills in defaults and notes in the base members what the files held. Getters and updates work in
 * memory under mu. Save reads the files again, merges them with the live values against the bases
 * and writes the result. It takes saveMu before mu, and code that needs both must keep that order.
 */
#include "core/config.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/filelock.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "core/jsonfile.h"
#include "base/log.h"
#include "core/secrets.h"
#include "base/strings.h"
#include "base/edition.h"
#include "core/workspace.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

constexpr const char* kConfigFile = "config.json";
constexpr const char* kAssetsFile = "assets.json";
constexpr const char* kRefsFile = "refs.json";
constexpr const char* kHistoryFile = "history.json";
constexpr const char* kRefsDir = "refs";
// Held by Save across the re-read and the writes, in both programs.
constexpr const char* kLockFile = "config.json.lock";

// An unset variable and an empty one give the same result, so an empty BRENK_HOME counts as not
// set.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The settings of a file in the form Save compares: decoded into an empty
// record and encoded again, so equal settings give equal documents whatever
// the file's spacing or key order. nullopt when the file is missing or broken.
std::optional<Json> normalConfig(const std::string& path) {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    auto doc = parseJson(*text);
    if (!doc || !doc->is_object()) return std::nullopt;
    Config c;
    (void)fromJson(*doc, c);  // a value of the wrong type keeps the rest
    return toJson(c);
}

// nullopt means there is nothing to merge with, and Save then keeps its own map. A file with an
// empty object gives an empty map instead, which the merge reads as entries the other program
// removed.
template <class M>
std::optional<M> readMap(const std::string& path) {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    auto doc = parseJson(*text);
    if (!doc || !(doc->is_object() || doc->is_null())) return std::nullopt;
    M m;
    (void)fromJson(*doc, m);
    return m;
}

// Three-way merge by key: where this process changed an entry since base it
// keeps its own (a removal included); everywhere else the other program's
// current entry wins (its additions, changes and removals).
template <class M>
M mergeMaps(const M& base, const M& ours, const M& theirs) {
    M out;
    auto consider = [&](const std::string& key) {
        auto o = ours.find(key), b = base.find(key), t = theirs.find(key);
        // Changed means present on one side only, or present on both with different values. With
        // base {a:1, b:2}, ours {a:1, b:3} and theirs {a:5, b:4}, a is unchanged here and becomes
        // 5, while b was changed here and stays 3.
        bool oursChanged = (o == ours.end()) != (b == base.end()) || (o != ours.end() && !(o->second == b->second));
        if (oursChanged) {
            if (o != ours.end()) out.emplace(key, o->second);
        } else if (t != theirs.end()) {
            out.emplace(key, t->second);
        }
    };
    for (const auto& [k, _] : ours) consider(k);
    for (const auto& [k, _] : theirs) consider(k);
    for (const auto& [k, _] : base) consider(k);
    return out;
}

// Merges top-level keys only: a nested record such as "apoyo" is taken whole from one side. A
// setting left out of the document because it is empty counts as removed, so clearing a key here
// survives the merge.
Json mergeDocs(const Json& base, const Json& ours, const Json& theirs) {
    std::map<std::string, Json> b, o, t;
    for (auto it = base.begin(); it != base.end(); ++it) b[it.key()] = it.value();
    for (auto it = ours.begin(); it != ours.end(); ++it) o[it.key()] = it.value();
    for (auto it = theirs.begin(); it != theirs.end(); ++it) t[it.key()] = it.value();
    Json out = Json::object();
    for (auto& [k, v] : mergeMaps(b, o, t)) out[k] = v;
    return out;
}

// Settings of an earlier product ("Pellor"), copied once into a new data folder.
void tomarAjustesAnteriores(const std::string& dir) {
    auto cfgDir = userConfigDir();
    if (!cfgDir || cfgDir->empty()) return;
    std::string old = pathJoin(*cfgDir, "Pellor");
    for (const char* name : {kConfigFile, kAssetsFile, kRefsFile, kHistoryFile}) {
        if (auto data = readFile(pathJoin(old, name))) (void)writeFileAtomic(pathJoin(dir, name), *data, 0600);
    }
    std::string oldRefs = pathJoin(old, kRefsDir);
    DIR* d = ::opendir(oldRefs.c_str());
    if (!d) return;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (auto data = readFile(pathJoin(oldRefs, name)))
            (void)writeFileAtomic(pathJoin(dir, kRefsDir, name), *data, 0600);
    }
    ::closedir(d);
}

// The pilot edition starts from the default edition's settings, keys included.
void copiarAjustesOficiales(const std::string& dir) {
    auto cfgDir = userConfigDir();
    if (!cfgDir || cfgDir->empty()) return;
    Config c;
    if (!readJSON(pathJoin(*cfgDir, std::string(kDefaultEdition.dataFolder), kConfigFile), c)) return;
    // An empty work folder makes openStoreFor choose the one of this edition, and an empty date
    // means the welcome has not been shown yet.
    c.Workspace.clear();
    c.Bienvenida.clear();
    if (!mkdirAll(dir, 0700)) return;
    (void)writeJSONAtomic(pathJoin(dir, kConfigFile), c, 0600);
}

}  // namespace

Config defaultConfig() {
    Config c;
    c.AutoDownload = true;
    c.ClaudePermission = "auto";
    return c;
}

std::string directorioPrueba(std::string_view name) {
    auto dir = executableDir();
    if (!dir) {
        std::fprintf(stderr, "no se encontró la carpeta del programa: %s\n", dir.error().text().c_str());
        std::abort();
    }
    return pathJoin(*dir, name);
}

std::string appDataDirFor(const Edition& edition) {
    if (edition.portable) return directorioPrueba("Datos");
    // BRENK_HOME is the data folder itself; the edition's dataFolder is not joined to it. A
    // portable edition has returned before this and ignores it.
    if (std::string home = envValue("BRENK_HOME"); !home.empty()) return home;
    std::string base;
    if (auto c = userConfigDir(); c && !c->empty()) {
        base = *c;
    } else if (auto h = userHomeDir(); h) {
        base = *h;
    }
    return pathJoin(base, std::string(edition.dataFolder));
}

std::string AppDataDir() {
    return appDataDirFor(kEdition);
}

Result<std::shared_ptr<Store>> OpenStore(const std::string& dir) {
    return openStoreFor(dir, kEdition, !envValue("BRENK_HOME").empty());
}

Result<std::shared_ptr<Store>> openStoreFor(const std::string& dir, const Edition& edition, bool brenkHomeSet) {
    TRY(mkdirAll(pathJoin(dir, kRefsDir), 0700));
    std::string cfgPath = pathJoin(dir, kConfigFile);
    // Both copies run only while config.json is missing, so they never replace settings already
    // here. The earlier product goes first: once its config.json has been copied, the second test
    // finds the file and skips the default edition.
    if (!edition.portable && !brenkHomeSet && !fileExists(cfgPath)) tomarAjustesAnteriores(dir);
    if (edition.copiesDefaultSettings && !brenkHomeSet && !fileExists(cfgPath)) copiarAjustesOficiales(dir);

    auto s = std::make_shared<Store>(dir);
    Config& c = s->cfg;
    c = defaultConfig();
    (void)readJSON(cfgPath, c);
    // The base is the file as it stands, without the defaults. A default filled in below that
    // differs from the file therefore counts as a change of this process, and the next Save writes
    // it.
    s->baseCfg_ = normalConfig(cfgPath).value_or(toJson(Config{}));

    // The older names are read before they are cleared, and only where the newer field is empty,
    // so a newer value wins.
    if (c.SandKeyEnc.empty()) c.SandKeyEnc = c.APIKeyEnc;
    c.APIKeyEnc.clear();
    if (c.SandModel.empty()) c.SandModel = trimSpace(c.Model).empty() ? "magi-2" : c.Model;
    // A file with only pricePerSecond 0.05 gives 0.05; with neither price, or with prices of zero
    // or less, it gives 0.08.
    if (c.SandPrice <= 0) c.SandPrice = c.PricePerSecond > 0 ? c.PricePerSecond : 0.08;
    if (c.Workspace.empty()) {
        c.Workspace = defaultWorkspaceFor(edition);
        // An older work folder is used only when the default one does not exist; the first one
        // found wins. With none on disk the default path stays, though nothing is there yet.
        if (!dirExists(c.Workspace)) {
            for (const auto& old : legacyWorkspacesFor(edition)) {
                if (dirExists(old)) {
                    c.Workspace = old;
                    break;
                }
            }
        }
    }
    if (c.ExplainerLib.empty() || edition.portable) c.ExplainerLib = directorioPrueba("ExplainerVideo");
    if (c.ClaudePermission.empty()) c.ClaudePermission = "auto";
    c.Model.clear();
    c.PricePerSecond = 0;

    s->sandKey = decryptKey(c.SandKeyEnc);
    s->orKey = decryptKey(c.OpenRouterKeyEnc);
    s->gKey = decryptKey(c.GoogleKeyEnc);
    // Only the clear form is filled from the environment. The protected field in the record stays
    // as it was, so Save does not write these keys to disk.
    if (s->sandKey.empty()) s->sandKey = envValue(kEnvSandKey);
    if (s->orKey.empty()) s->orKey = envValue(kEnvOpenRouterKey);
    if (s->gKey.empty()) s->gKey = envValue(kEnvGoogleKey);

    if (auto m = readMap<std::map<std::string, std::string>>(pathJoin(dir, kAssetsFile))) s->assets = std::move(*m);
    if (auto m = readMap<std::map<std::string, RefFile>>(pathJoin(dir, kRefsFile))) s->refs = std::move(*m);
    s->baseAssets_ = s->assets;
    s->baseRefs_ = s->refs;
    return s;
}

Store::Store(std::string dataDir) : dir(std::move(dataDir)), baseCfg_(toJson(studio::Config{})) {}

studio::Config Store::Config() const {
    std::lock_guard lk(mu);
    return cfg;
}

void Store::UpdateConfig(const std::function<void(studio::Config&)>& fn) {
    // The mutex is not recursive, so an fn that called back into the store would block on it.
    std::lock_guard lk(mu);
    fn(cfg);
}

AssetMap Store::Assets() const {
    std::lock_guard lk(mu);
    return assets;
}

RefMap Store::Refs() const {
    std::lock_guard lk(mu);
    return refs;
}

void Store::UpdateMaps(const std::function<void(AssetMap&, RefMap&)>& fn) {
    std::lock_guard lk(mu);
    fn(assets, refs);
}

Result<void> Store::Save() {
    std::lock_guard saving(saveMu);
    std::string cfgPath = pathJoin(dir, kConfigFile), assetsPath = pathJoin(dir, kAssetsFile),
                refsPath = pathJoin(dir, kRefsFile);
    // The other program may have saved since this one last read or wrote the
    // files: hold the shared lock across the re-read and the writes so that
    // nothing it saved is lost.
    auto lock = FileLock::acquire(pathJoin(dir, kLockFile));
    if (!lock) logWarning("ajustes: guardo sin bloqueo: %v", lock.error());

    auto theirsCfg = normalConfig(cfgPath);
    auto theirsAssets = readMap<std::map<std::string, std::string>>(assetsPath);
    auto theirsRefs = readMap<std::map<std::string, RefFile>>(refsPath);
    // Keys the other program stored, decrypted here so that the store lock
    // is held for in-memory work only.
    std::map<std::string, std::string> clearOf;
    if (theirsCfg) {
        for (const char* k : {"sandKeyEnc", "openrouterKeyEnc", "googleKeyEnc"}) {
            if (auto it = theirsCfg->find(k); it != theirsCfg->end() && it->is_string()) {
                std::string enc = it->get<std::string>();
                clearOf[enc] = decryptKey(enc);
            }
        }
    }

    Json cfgDoc;
    std::map<std::string, std::string> assetsCopy;
    std::map<std::string, RefFile> refsCopy;
    {
        std::lock_guard lk(mu);
        if (theirsCfg) {
            Json ours = toJson(cfg);
            Json merged = mergeDocs(baseCfg_, ours, *theirsCfg);
            // When the merge brings nothing new, the record and the clear keys stay untouched.
            if (merged != ours) {
                studio::Config m;
                (void)fromJson(merged, m);
                // Keeps each clear key in step with its protected form. If the other program
                // stored a new key, its decrypted text is taken from clearOf; if it removed the
                // key, the form is not there and the clear key becomes empty. An unchanged form
                // leaves the clear key alone, even one that came from the environment.
                auto takeKey = [&](std::string studio::Config::*enc, std::string Store::*clear) {
                    if (m.*enc != cfg.*enc) this->*clear = clearOf.count(m.*enc) ? clearOf[m.*enc] : "";
                };
                takeKey(&studio::Config::SandKeyEnc, &Store::sandKey);
                takeKey(&studio::Config::OpenRouterKeyEnc, &Store::orKey);
                takeKey(&studio::Config::GoogleKeyEnc, &Store::gKey);
                cfg = std::move(m);
            }
        }
        if (theirsAssets) assets = mergeMaps(baseAssets_, assets, *theirsAssets);
        if (theirsRefs) refs = mergeMaps(baseRefs_, refs, *theirsRefs);
        // The files are written from copies taken under mu, so readers do not wait for the disk.
        // The bases take these copies too, not the live values: a change made during the writes
        // still differs from the base and counts as this process's own in the next Save.
        cfgDoc = toJson(cfg);
        assetsCopy = assets;
        refsCopy = refs;
    }

    // config.json holds the protected keys: only this user reads it. The base
    // moves only with a good write, so a failed one keeps this process's
    // changes counted as its own for the next Save.
    Result<void> first;
    auto note = [&](const Result<void>& r) {
        // first stays good until a write fails and then keeps that error, while the remaining
        // files are still tried.
        if (!r && first) first = r;
        return bool(r);
    };
    if (note(writeJSONDocument(cfgPath, cfgDoc, 0600))) baseCfg_ = std::move(cfgDoc);
    if (note(writeJSONAtomic(assetsPath, assetsCopy, 0600))) baseAssets_ = std::move(assetsCopy);
    if (note(writeJSONAtomic(refsPath, refsCopy, 0600))) baseRefs_ = std::move(refsCopy);
    return first;
}

// The clear key may come from the environment, so a key here does not mean that the record holds a
// protected form of it.
std::string Store::SandKey() const {
    std::lock_guard lk(mu);
    return sandKey;
}

std::string Store::ORKey() const {
    std::lock_guard lk(mu);
    return orKey;
}

std::string Store::GoogleKey() const {
    std::lock_guard lk(mu);
    return gKey;
}

Result<void> Store::setKey(std::string_view key, std::string studio::Config::*enc, std::string Store::*clear) {
    // Protecting comes before the lock and before any assignment: a failure returns with both
    // forms as they were, and the two then change together under one lock.
    std::string enc64 = TRY(encryptKey(key));
    std::lock_guard lk(mu);
    this->*clear = trimSpace(key);
    cfg.*enc = enc64;
    return {};
}

Result<void> Store::SetSandKey(std::string_view key) {
    return setKey(key, &studio::Config::SandKeyEnc, &Store::sandKey);
}
Result<void> Store::SetORKey(std::string_view key) {
    return setKey(key, &studio::Config::OpenRouterKeyEnc, &Store::orKey);
}
Result<void> Store::SetGoogleKey(std::string_view key) {
    return setKey(key, &studio::Config::GoogleKeyEnc, &Store::gKey);
}

std::tuple<std::string, RefFile, bool> Store::RefPath(std::string_view key) const {
    std::lock_guard lk(mu);
    auto it = refs.find(std::string(key));
    if (it == refs.end()) return {"", RefFile{}, false};
    // The file name is the map key plus the stored extension. Only the map is consulted, so true
    // does not mean that the file is on disk.
    return {pathJoin(dir, kRefsDir, std::string(key) + it->second.Ext), it->second, true};
}

static bool mismaRuta(const std::string& a, const std::string& b) {
    // An empty path matches nothing, not even another empty one.
    return !a.empty() && !b.empty() && pathClean(a) == pathClean(b);
}

std::pair<std::string, Result<void>> Store::MigrarCarpetaTrabajo() {
    std::string current = Config().Workspace;
    std::string target = DefaultWorkspace();
    std::string older;
    for (const auto& l : legacyWorkspaces()) {
        if (mismaRuta(l, current)) {
            older = l;
            break;
        }
    }
    // Only a work folder that is one of the older defaults is moved; a folder the user chose
    // elsewhere stays where it is.
    if (older.empty()) return {current, {}};
    struct stat st {};
    // lstat does not follow links, so even a broken link at the target counts as taken and stops
    // the move.
    if (!dirExists(older) || ::lstat(target.c_str(), &st) == 0) return {current, {}};
    if (::rename(older.c_str(), target.c_str()) != 0) {
        return {current, fail(Sprintf("rename %s %s: %s", older, target, errnoText(errno)))};
    }
    // The settings change only after the rename succeeded, and only in memory; config.json gets
    // the new path with the next Save.
    UpdateConfig([&](studio::Config& c) { c.Workspace = target; });
    return {target, {}};
}

}  // namespace studio
