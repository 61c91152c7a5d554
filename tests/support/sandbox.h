#pragma once
// A private temporary folder for a test, and the user's folders pointed into
// it: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME, with
// BRENK_HOME, BRENK_WORKSPACE and the key variables unset. Everything is put
// back and removed when the sandbox goes away, so no test touches the real home.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/tempdir.h"

namespace studio::testing {

// Sets (or with nullopt unsets) an environment variable until destroyed.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    const std::string& root() const { return tmp_.path(); }
    std::string home() const { return tmp_.join("home"); }
    std::string configHome() const { return tmp_.join("config"); }
    std::string dataHome() const { return tmp_.join("data"); }
    std::string cacheHome() const { return tmp_.join("cache"); }
    std::string sub(const std::string& rel) const { return tmp_.join(rel); }
    // Sets a variable for the rest of the sandbox's life.
    void setEnv(const std::string& name, std::optional<std::string> value);

private:
    TempDir tmp_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace studio::testing
