#pragma once
// Keep-alive clients for the loopback server's benchmarks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    // Without this, Nagle's algorithm could hold back small writes and add its delay to the
    // measured times.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends one request and reads its answer on a keep-alive connection; true
// when the answer has the status wanted. An answer without a body (204)
// ends with its headers.
inline bool roundTrip(int fd, const std::string& req, std::string& buf, const char* status = "200") {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process; a partial send counts as a failure.
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
    buf.clear();
    char tmp[4096];
    size_t need = std::string::npos;
    while (true) {
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf.append(tmp, size_t(n));
        if (need == std::string::npos) {
            size_t end = buf.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            size_t cl = buf.find("Content-Length: ");
            // A match past the header end belongs to the body and is ignored. With end at 80 and a
            // length of 5, need is 80 + 4 + 5 = 89 bytes.
            if (cl != std::string::npos && cl < end) {
                need = end + 4 + std::stoul(buf.substr(cl + 16));
            } else if (buf.compare(9, 3, "204") == 0) {
                need = end + 4;
            } else {
                return false;
            }
        }
        if (buf.size() >= need) return buf.compare(9, 3, status) == 0;
    }
}

// Times are in milliseconds and cover successful answers only, as does perSecond.
struct Load {
    double perSecond = 0;
    double p50 = 0, p99 = 0, max = 0;
    size_t ok = 0;
    int failures = 0;
};

// requests of req shared by connections keep-alive connections, each answer
// checked for its status; a failed one is counted and its connection made anew.
inline Load drive(int port, const std::string& req, const char* status, int requests, int connections = 8) {
    std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
    std::atomic<int> failures{0};
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; c++) {
        clients.emplace_back([&, c] {
            int fd = connectTo(port);
            std::string buf;
            // Integer division: 100 requests over 8 connections send 12 each, 96 in all.
            int n = requests / connections;
            lat[size_t(c)].reserve(size_t(n));
            for (int i = 0; i < n; i++) {
                auto a = std::chrono::steady_clock::now();
                if (fd < 0 || !roundTrip(fd, req, buf, status)) {
                    failures++;
                    if (fd >= 0) ::close(fd);
                    fd = connectTo(port);
                    // A failure uses up its turn without a retry, and the reconnection stays out
                    // of the latencies, though it counts in the wall time.
                    continue;
                }
                lat[size_t(c)].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
            }
            if (fd >= 0) ::close(fd);
        });
    }
    for (auto& t : clients) t.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> all;
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double q) {
        // With 50 samples, p50 reads index 25 and p99 index 49, which is also the maximum.
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * double(all.size())))];
    };
    return Load{double(all.size()) / wall,      pct(0.50),  pct(0.99),
                all.empty() ? 0.0 : all.back(), all.size(), failures.load()};
}

}  // namespace bench
