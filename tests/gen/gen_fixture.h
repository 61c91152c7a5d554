#pragma once
// What the job manager's tests share: an App of their own, a fake provider
// that speaks Sand.AI's and OpenRouter's wire formats on loopback, a fake
// clock, and managers built over the App's work folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/filepath.h"
#include "base/files.h"
#include "base/png.h"
#include "core/jsonfile.h"
#include "gen/jobs.h"
#include "project/library.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/media.h"
#include "support/tempapp.h"

namespace studio::testing {

// Points the three providers of an App at a fake on loopback, with a key for each.
inline void providersAt(App& app, const std::string& url) {
    app.Store->UpdateConfig([&](Config& c) {
        c.SandAPIBase = url;
        c.OpenRouterBase = url;
        c.GoogleBase = url;
        c.AutoDownload = false;
    });
    EXPECT_TRUE(app.Store->SetSandKey("sk-sand"));
    EXPECT_TRUE(app.Store->SetORKey("sk-or"));
    EXPECT_TRUE(app.Store->SetGoogleKey("gk-google"));
}

// A real video, as a provider's result is (the download keeps only what
// ffprobe reads as one): seconds tells two apart, and pad bytes more ride in
// a "free" box that readers skip (a large, slow answer).
inline std::string videoReal(const std::string& dir, double seconds = 0.4, size_t pad = 0) {
    static std::atomic<int> n{0};
    std::string name = "resultado-" + std::to_string(n++) + ".mp4";
    std::string v = readFile(makeTestVideo(dir, seconds, 32, 24, {.fps = 5, .name = name})).value_or("");
    if (pad > 0) {
        uint32_t size = uint32_t(pad + 8);
        v += std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + "free" + std::string(pad, '\0');
    }
    return v;
}

// A PNG of w×h in one grey.
inline std::string greyPNG(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 160);
    return *encodePNG(px.data(), w, h, 4, 1);
}

struct GenFixture {
    TempApp app{"gui"};
    FakeServer fake;
    FakeClock clock{1000};

    GenFixture() { providersAt(*app, fake.url()); }

    // A manager on the fake clock (real one with realClock), with the
    // library's bin as its trash.
    std::unique_ptr<GenManager> manager(std::string owner, bool realClock = false) {
        Library* lib = app->Library.get();
        return std::make_unique<GenManager>(
            *app, std::move(owner), [lib](const std::string& abs) { return lib->Trash(abs); },
            realClock ? systemClock() : static_cast<Clock&>(clock));
    }

    std::string jobDir() const { return app->WS.Hidden("generaciones"); }

    // A file as the other program would write it.
    void writeJob(const Job& j, std::string stem = "") {
        if (stem.empty()) stem = j.key;
        ASSERT_TRUE(writeJSONAtomic(pathJoin(jobDir(), stem + ".json"), j));
    }

    Job readJob(const std::string& key) {
        Job j;
        EXPECT_TRUE(readJSON(pathJoin(jobDir(), key + ".json"), j)) << key;
        return j;
    }
};

// A Google job of the given kind ("image", "music", empty for video) still running.
inline Job googleJob(std::string id, std::string kind = "", std::string api = "google") {
    Job j;
    j.key = "google-" + safeKey(id);
    j.id = std::move(id);
    j.provider = "google";
    j.api = std::move(api);
    j.kind = std::move(kind);
    j.modelId = j.kind == "image" ? "nano-banana-3" : j.kind == "music" ? "lyria-3.5" : "omni-1.2";
    j.model = "gemini";
    j.mode = "refs";
    j.status = "processing";
    j.prompt = "un faro";
    j.enhancePrompt = "auto";
    j.createdAt = Time::now().utc();
    j.owner = "gui";
    j.heartbeat = Time::now().utc();
    return j;
}

// A Sand.AI job still running, owned by owner.
inline Job sandJob(std::string id, std::string owner = "gui") {
    Job j;
    j.key = "sand-" + safeKey(id);
    j.id = std::move(id);
    j.provider = "sand";
    j.api = "v2";
    j.modelId = "magi-2";
    j.model = "magi-2";
    j.mode = "refs";
    j.status = "processing";
    j.prompt = "un gato";
    j.duration = 5;
    j.aspectRatio = "16:9";
    j.resolution = "1080p";
    j.enhancePrompt = "auto";
    j.createdAt = Time::now().utc();
    j.owner = std::move(owner);
    j.heartbeat = Time::now().utc();
    return j;
}

// A succeeded Sand.AI job whose result waits at url for an hour.
inline Job readyJob(std::string id, std::string url, std::string owner = "gui") {
    Job j = sandJob(std::move(id), std::move(owner));
    j.status = "succeeded";
    j.videoUrl = std::move(url);
    j.urlExpiresAt = Time::now().add(3600);
    return j;
}

// An OpenRouter job still running.
inline Job orJob(std::string id) {
    Job j = sandJob(id);
    j.key = "openrouter-" + safeKey(id);
    j.provider = "openrouter";
    j.api = "or";
    j.modelId = "wan-3.0";
    j.model = "alibaba/wan-3.0";
    return j;
}

// Waits for cond, polling, at most 30 s of real time.
inline bool eventually(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// A Sand.AI poll answer.
inline FakeResponse sandAnswer(const std::string& status, const std::string& url = "",
                               const std::string& expires = "") {
    std::string out;
    if (!url.empty()) {
        out = R"(,"output":{"videoUrl":")" + url + "\"";
        if (!expires.empty()) out += R"(,"urlExpiresAt":")" + expires + "\"";
        out += "}";
    }
    return FakeResponse::json(200, R"({"id":"1","status":")" + status + "\"" + out + "}");
}

}  // namespace studio::testing
