#pragma once
// The data folder and the settings store.
//
// The data folder holds what belongs to the user's installation rather than
// to a work folder: config.json (the Config record, with the service keys in
// protected form), assets.json (reference key -> provider asset id),
// refs.json (reference key -> RefFile) and the refs folder of reference files.
// One Store per process; the desktop program and the console tool each hold
// their own on the same folder, and Save merges what the other one saved.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/edition.h"
#include "base/error.h"
#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

// Support-prompt statistics, kept under "apoyo".
struct ApoyoEstado {
    std::string PrimerDia;  // local date, "2024-05-01"
    std::string UltimoDia;
    int Dias = 0;
    int Exportaciones = 0;
    Time UltimaVez;
    Time SilencioHasta;
    static constexpr auto jsonFields() {
        return std::tuple{field("primerDia", &ApoyoEstado::PrimerDia, kOmitEmpty),
                          field("ultimoDia", &ApoyoEstado::UltimoDia, kOmitEmpty),
                          field("dias", &ApoyoEstado::Dias, kOmitEmpty),
                          field("exportaciones", &ApoyoEstado::Exportaciones, kOmitEmpty),
                          field("ultimaVez", &ApoyoEstado::UltimaVez),
                          field("silencioHasta", &ApoyoEstado::SilencioHasta)};
    }
};

// Snooze of the new-version notice, kept under "avisoVersion".
struct AvisoVersionEstado {
    std::string Omitida;
    Time Hasta;
    static constexpr auto jsonFields() {
        return std::tuple{field("omitida", &AvisoVersionEstado::Omitida, kOmitEmpty),
                          field("hasta", &AvisoVersionEstado::Hasta)};
    }
};

// The settings record of config.json. A zero Config is empty; the defaults in
// force after opening are applied by OpenStore (see defaultConfig).
struct Config {
    std::string SandKeyEnc;        // Sand.AI key, protected
    std::string APIKeyEnc;         // older name of SandKeyEnc; cleared when opened
    std::string OpenRouterKeyEnc;  // OpenRouter key, protected
    std::string GoogleKeyEnc;      // Google AI Studio key, protected
    std::string Workspace;         // root of the work folder
    std::string SandModel;         // default "magi-2"
    double SandPrice = 0;          // US dollars per second of Sand.AI video; default 0.08
    bool AutoDownload = false;     // default true (only a missing key gives it)
    std::string ExplainerLib;      // folder of the Davirazad Adavi engine
    std::string LegacyLib;         // older library-folder setting, kept as read
    std::string ClaudePath;
    std::string ClaudePermission;  // "auto" (default), "acceptEdits" or "bypassPermissions"
    std::string BashPath;
    std::string SandAPIBase;
    std::string OpenRouterBase;
    std::string GoogleBase;
    std::string VozPerfil;
    std::string VozChatterbox;
    std::string OpenverseBase;
    std::string VozeverDir;
    ApoyoEstado Apoyo;
    std::string Bienvenida;  // year-month-day the first-run welcome was shown
    std::string Idioma;      // "es", "en" or "pt"
    bool SinAvisoVersiones = false;
    AvisoVersionEstado AvisoVersion;
    std::string OutputDir;      // older output-folder setting, kept as read
    std::string Model;          // older name of SandModel; cleared when opened
    double PricePerSecond = 0;  // older name of SandPrice; cleared when opened

    static constexpr auto jsonFields() {
        return std::tuple{
            field("sandKeyEnc", &Config::SandKeyEnc, kOmitEmpty),
            field("apiKeyEnc", &Config::APIKeyEnc, kOmitEmpty),
            field("openrouterKeyEnc", &Config::OpenRouterKeyEnc, kOmitEmpty),
            field("googleKeyEnc", &Config::GoogleKeyEnc, kOmitEmpty),
            field("workspace", &Config::Workspace),
            field("sandModel", &Config::SandModel),
            field("sandPricePerSecond", &Config::SandPrice),
            field("autoDownload", &Config::AutoDownload),
            field("explainerLib", &Config::ExplainerLib),
            field("legacyLib", &Config::LegacyLib, kOmitEmpty),
            field("claudePath", &Config::ClaudePath, kOmitEmpty),
            field("claudePermission", &Config::ClaudePermission),
            field("bashPath", &Config::BashPath, kOmitEmpty),
            field("sandApiBase", &Config::SandAPIBase, kOmitEmpty),
            field("openrouterApiBase", &Config::OpenRouterBase, kOmitEmpty),
            field("googleApiBase", &Config::GoogleBase, kOmitEmpty),
            field("vozPerfil", &Config::VozPerfil, kOmitEmpty),
            field("vozChatterbox", &Config::VozChatterbox, kOmitEmpty),
            field("openverseApiBase", &Config::OpenverseBase, kOmitEmpty),
            field("vozeverDir", &Config::VozeverDir, kOmitEmpty),
            field("apoyo", &Config::Apoyo),
            field("bienvenida", &Config::Bienvenida, kOmitEmpty),
            field("idioma", &Config::Idioma, kOmitEmpty),
            field("sinAvisoVersiones", &Config::SinAvisoVersiones, kOmitEmpty),
            field("avisoVersion", &Config::AvisoVersion),
            field("outputDir", &Config::OutputDir, kOmitEmpty),
            field("model", &Config::Model, kOmitEmpty),
            field("pricePerSecond", &Config::PricePerSecond, kOmitEmpty),
        };
    }
};

// The record a fresh store starts from before config.json is read over it:
// autoDownload true, claudePermission "auto", everything else empty.
Config defaultConfig();

// One stored reference file (refs.json); the file is refs/<SHA><Ext>.
struct RefFile {
    std::string SHA;   // first 32 lower-case hex digits of the content's SHA-256
    std::string Name;  // the name the user gave
    std::string Kind;  // "video", "image" or "audio"
    std::string Ext;   // with its point
    int64_t Size = 0;
    double Duration = 0;
    bool operator==(const RefFile&) const = default;
    static constexpr auto jsonFields() {
        return std::tuple{field("sha", &RefFile::SHA),   field("name", &RefFile::Name),
                          field("kind", &RefFile::Kind), field("ext", &RefFile::Ext),
                          field("size", &RefFile::Size), field("duration", &RefFile::Duration, kOmitEmpty)};
    }
};

// Variables that fill a key still empty after decryption, in memory only.
inline constexpr const char* kEnvSandKey = "SAND_API_KEY";
inline constexpr const char* kEnvOpenRouterKey = "OPENROUTER_API_KEY";
inline constexpr const char* kEnvGoogleKey = "GEMINI_API_KEY";

// The maps of assets.json (reference key to the provider's asset id) and
// refs.json (reference key to its stored file).
using AssetMap = std::map<std::string, std::string>;
using RefMap = std::map<std::string, RefFile>;

class Store {
public:
    explicit Store(std::string dataDir);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& Dir() const { return dir; }

    // A copy of the whole settings record.
    studio::Config Config() const;
    // Runs fn on the live record under the store lock; does not save. fn must
    // not call the store again.
    void UpdateConfig(const std::function<void(studio::Config&)>& fn);
    // Copies of the asset and reference maps.
    AssetMap Assets() const;
    RefMap Refs() const;
    // Runs fn on both live maps under the store lock; does not save. fn must
    // not call the store again.
    void UpdateMaps(const std::function<void(AssetMap&, RefMap&)>& fn);
    // Writes config.json (mode 0600), assets.json and refs.json. Under a lock
    // shared with the other program it first re-reads them and keeps what the
    // other program saved meanwhile wherever this process changed nothing
    // since it last read or wrote the files. Every file is tried; the first
    // write error is returned.
    Result<void> Save();

    std::string SandKey() const;
    std::string ORKey() const;
    std::string GoogleKey() const;
    // Trim the key, protect it and keep both forms; an empty or blank text
    // clears both. Fails only when protecting failed (nothing changes then).
    // Does not save.
    Result<void> SetSandKey(std::string_view key);
    Result<void> SetORKey(std::string_view key);
    Result<void> SetGoogleKey(std::string_view key);

    // The stored reference file of a key: {path, record, true}, or
    // {"", {}, false} when the key is not in the reference map.
    std::tuple<std::string, RefFile, bool> RefPath(std::string_view key) const;

    // ---- the support prompt and the first-run welcome (core/apoyo.cpp)
    // Each changes the settings under the store lock and saves them when it
    // changed something; a failed save is logged and the change stays in
    // memory until the next save.
    // Counts the local day of ahora as a day of use.
    void ApoyoUso(Time ahora);
    // Counts one finished export.
    void ApoyoExporto();
    // Whether the support prompt shows now at momento ("inicio", "exportar",
    // ...), and when it does, notes the moment. Never with the payment
    // details not configured.
    bool ApoyoToca(std::string_view momento, Time ahora, bool configurado);
    // The person says they supported: silent for 120 days.
    void ApoyoYa(Time ahora);
    // Marks the welcome as seen on the local day of ahora; a first date stays.
    void BienvenidaMarcar(Time ahora);

    // Moves a work folder left under an older name to the default place and
    // points the settings at it (desktop program only). Returns the work folder
    // now in use and the rename's error, if any (the older folder keeps working).
    std::pair<std::string, Result<void>> MigrarCarpetaTrabajo();

private:
    // The store lock guards cfg, the three keys and both maps; it is held
    // only for in-memory work.
    mutable std::mutex mu;
    // Serialises the file writes of concurrent Save calls.
    std::mutex saveMu;
    std::string dir;  // the data folder
    studio::Config cfg;
    std::string sandKey, orKey, gKey;  // keys in clear, in memory only
    AssetMap assets;
    RefMap refs;

    friend Result<std::shared_ptr<Store>> openStoreFor(const std::string& dir, const Edition& edition,
                                                       bool brenkHomeSet);
    // What the files held when this process last read or wrote them, in
    // normal form; Save tells this process's changes from the other program's
    // by it. Guarded by saveMu.
    Json baseCfg_;
    std::map<std::string, std::string> baseAssets_;
    std::map<std::string, RefFile> baseRefs_;

    Result<void> setKey(std::string_view key, std::string studio::Config::*enc, std::string Store::*clear);
};

// The data folder: "Datos" beside the executable in a portable edition; else
// $BRENK_HOME; else the user's configuration folder (the home folder when
// there is none) joined with the edition's `dataFolder`. Never fails.
std::string AppDataDir();
std::string appDataDirFor(const Edition& edition);

// The path of name in the folder of the running executable; stops the program
// when that folder cannot be found.
std::string directorioPrueba(std::string_view name);

// Opens the settings store of the data folder: creates refs (0700), takes over
// an earlier product's settings, reads config.json, assets.json and refs.json
// (missing or broken files give defaults and empty maps), applies the defaults
// and moves of older keys, decrypts the keys and fills empty ones from the
// environment. Writes nothing but the take-over copies. Fails only when the
// refs folder cannot be created.
Result<std::shared_ptr<Store>> OpenStore(const std::string& dir);
// The same with an explicit edition and BRENK_HOME state (for tests).
Result<std::shared_ptr<Store>> openStoreFor(const std::string& dir, const Edition& edition, bool brenkHomeSet);

}  // namespace studio
