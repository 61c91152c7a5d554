// Clients that never finish their request headers, over real loopback
// connections: each is bounded in time as a whole, and however many there
// are, the program's own requests are still served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "http/http.h"
#include "support/http_test.h"

using namespace studio;
using testsupport::LiveServer;

namespace {

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server ended the connection, waiting up to ms for it.
bool endedByServer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// The limits lowered for one test.
struct Limits {
    Limits(double headerSeconds, int waiting) {
        setHeaderLimit(headerSeconds);
        setMaxWaiting(waiting);
    }
    ~Limits() {
        setHeaderLimit(10);
        setMaxWaiting(128);
    }
};

}  // namespace

TEST(SlowClients, HeadersHaveTheirTimeAsAWholeNotPerPiece) {
    Limits limits(1, 128);
    LiveServer s;
    int fd = connectTo(s.port());
    ASSERT_GE(fd, 0);
    // One byte every 200 ms never lets a single read wait long, yet the
    // headers as a whole run out of time after about five bytes.
    std::string slow = "GET /api/nada HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: " + std::string(60, 'a');
    size_t sent = 0;
    bool ended = false;
    for (; sent < slow.size() && !ended; sent++) {
        if (::send(fd, &slow[sent], 1, MSG_NOSIGNAL) != 1) break;
        ended = endedByServer(fd, 200);
    }
    ::close(fd);
    EXPECT_TRUE(ended || sent < slow.size()) << "the connection was kept for " << sent << " bytes";
    EXPECT_LT(sent, slow.size());
}

TEST(SlowClients, ManyUnfinishedRequestsDoNotCrowdOutTheOthers) {
    const int bound = 16, extra = 24;
    Limits limits(10, bound);
    LiveServer s;
    std::vector<int> slow;
    for (int i = 0; i < bound + extra; i++) {
        int fd = connectTo(s.port());
        ASSERT_GE(fd, 0);
        std::string start = "GET /api/nada HTTP/1.1\r\nX-Lento: ";
        ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
        slow.push_back(fd);
    }

    // A whole request still gets its answer.
    auto a = testsupport::get(s.port(), "/api/nada");
    EXPECT_EQ(a.status, 404);

    // Those that waited longest were let go, and at most the bound still
    // waits (looked at for a few seconds at most).
    std::vector<bool> ended(slow.size(), false);
    int count = 0;
    for (int round = 0; round < 50 && count < extra; round++) {
        for (size_t i = 0; i < slow.size(); i++) {
            if (!ended[i] && endedByServer(slow[i], 0)) ended[i] = true, count++;
        }
        if (count < extra) ::poll(nullptr, 0, 100);
    }
    for (int fd : slow) ::close(fd);
    EXPECT_GE(count, extra);
    EXPECT_TRUE(ended.front()) << "the oldest one is the first let go";
}

TEST(SlowClients, RequestsOnOneConnectionAreStillServedInTurn) {
    LiveServer s;
    int fd = connectTo(s.port());
    ASSERT_GE(fd, 0);
    std::string host = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
    std::string two = "GET /api/nada HTTP/1.1\r\n" + host + "\r\n" + "GET /api/nada HTTP/1.1\r\n" + host +
                      "Connection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, two.data(), two.size(), MSG_NOSIGNAL), ssize_t(two.size()));
    std::string raw;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, size_t(n));
    ::close(fd);
    size_t first = raw.find("HTTP/1.1 404");
    ASSERT_NE(first, std::string::npos) << "[" << raw << "]";
    EXPECT_NE(raw.find("HTTP/1.1 404", first + 1), std::string::npos) << raw;
}
