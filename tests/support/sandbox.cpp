#include "support/sandbox.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/files.h"

namespace studio::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

Sandbox::Sandbox() {
    for (const char* d : {"home", "config", "data", "cache"}) std::filesystem::create_directories(tmp_.join(d));
    setEnv("HOME", home());
    setEnv("XDG_CONFIG_HOME", configHome());
    setEnv("XDG_DATA_HOME", dataHome());
    setEnv("XDG_CACHE_HOME", cacheHome());
    for (const char* v : {"BRENK_HOME", "BRENK_WORKSPACE", "SAND_API_KEY", "OPENROUTER_API_KEY", "GEMINI_API_KEY"})
        setEnv(v, std::nullopt);
    // Downloads see a disk of the test's own with room to spare: how full the
    // shared disk is, which other work fills and empties, plays no part. A
    // test of the low-disk stop sets its own figure.
    setEnv("BRENK_DESCARGA_LIBRE", std::to_string(int64_t(1) << 40));
}

Sandbox::~Sandbox() {
    // Restore in reverse order, so a variable set twice gets its first value back.
    while (!env_.empty()) env_.pop_back();
}

void Sandbox::setEnv(const std::string& name, std::optional<std::string> value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
}

}  // namespace studio::testing
