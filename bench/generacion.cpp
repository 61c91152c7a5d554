// The generation manager's two costs that grow with the data. A 200 MB
// result fetched from a loopback server through fetchFile beside a bare
// libcurl transfer into a file (goal: at least 0.9 of its speed); and a
// rescan of 2,000 unchanged job files beside listing the folder and reading
// each file's time alone (goal: at most 2×). Each side keeps its best of
// several rounds, taken in turn.
#include <curl/curl.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/filepath.h"
#include "base/files.h"
#include "core/jsonfile.h"
#include "gen/jobs.h"
#include "support/fake_server.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

double seconds(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

size_t toFile(char* data, size_t size, size_t n, void* f) {
    return std::fwrite(data, size, n, static_cast<FILE*>(f)) * size;
}

bool bareCurl(const std::string& url, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    bool ok = std::fclose(f) == 0 && rc == CURLE_OK && status == 200;
    return ok;
}

// What any rescan must do at least: list the folder and look at each file.
size_t listAndStat(const std::string& dir) {
    size_t n = 0;
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return 0;
    while (dirent* e = ::readdir(dp)) {
        struct stat st;
        if (e->d_name[0] != '.' && ::lstat(pathJoin(dir, e->d_name).c_str(), &st) == 0)
            n += size_t(st.st_mtim.tv_sec != 0);
    }
    ::closedir(dp);
    return n;
}

}  // namespace

int main() {
    studio::testing::TempApp app("gui");
    GenManager gen(*app, "gui");

    // ---- the download ----
    constexpr size_t kResult = 200u << 20;
    studio::testing::FakeServer fake;
    fake.script("GET", "/resultado.mp4", studio::testing::FakeResponse{200, std::string(kResult, 'v'), "video/mp4"});
    std::string url = fake.url() + "/resultado.mp4";
    std::string folder = app->WS.Folder("generados");
    (void)mkdirAll(folder);
    std::string ours = pathJoin(folder, "ours.mp4"), bare = pathJoin(folder, "bare.mp4");
    double bestOurs = 1e9, bestBare = 1e9;
    bool failed = false;
    for (int round = 0; round < 4; round++) {
        double b = seconds([&] { failed |= !bareCurl(url, bare); });
        double o = seconds([&] {
            auto [status, r] = gen.fetchFile(Context::background(), "sand-1", url, "", ours);
            failed |= !r || status != 200;
        });
        if (round == 0) continue;  // warm-up
        bestBare = std::min(bestBare, b);
        bestOurs = std::min(bestOurs, o);
    }
    double mb = double(kResult) / 1e6;
    std::printf("200 MB result from a loopback server, best of 3 after a warm-up%s\n",
                failed ? " (a transfer FAILED)" : "");
    std::printf("  bare libcurl to a file: %8.1f MB/s\n", mb / bestBare);
    std::printf("  fetchFile:              %8.1f MB/s\n", mb / bestOurs);
    std::printf("  fetchFile vs bare:      %.2f× the speed (goal: at least 0.90)\n", bestBare / bestOurs);
    ::unlink(ours.c_str());
    ::unlink(bare.c_str());

    // ---- the rescan ----
    constexpr int kJobs = 2000;
    std::string dir = gen.dir();
    (void)mkdirAll(dir);
    for (int i = 0; i < kJobs; i++) {
        Job j;
        j.id = std::to_string(100000 + i);
        j.key = "sand-" + j.id;
        j.provider = "sand";
        j.api = "v2";
        j.modelId = j.model = "magi-2";
        j.status = i % 2 ? "succeeded" : "processing";
        j.prompt = "un gato que camina por un tejado al atardecer, plano general";
        j.createdAt = Time::now();
        j.heartbeat = Time::now().utc();
        (void)writeJSONAtomic(pathJoin(dir, j.key + ".json"), j);
    }
    gen.scan();
    double bestScan = 1e9, bestList = 1e9;
    size_t seen = 0;
    for (int round = 0; round < 6; round++) {
        bestList = std::min(bestList, seconds([&] { seen = listAndStat(dir); }));
        bestScan = std::min(bestScan, seconds([&] { gen.scan(); }));
    }
    std::printf("rescan of %d unchanged job files (%zu seen), best of 6\n", kJobs, seen);
    std::printf("  list and stat alone:    %8.2f ms\n", bestList * 1e3);
    std::printf("  scan:                   %8.2f ms\n", bestScan * 1e3);
    std::printf("  scan vs list and stat:  %.2f× the time (goal: at most 2.00)\n", bestScan / bestList);
    return failed ? 1 : 0;
}
