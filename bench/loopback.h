#pragma once
// Keep-alive clients for the loopback server's benchmarks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends one request and reads its answer on a keep-alive connection; true
// when the answer has the status wanted. An answer without a body (204)
// ends with its headers.
inline bool roundTrip(int fd, const std::string& req, std::string& buf, const char* status = "200") {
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

}  // namespace bench
