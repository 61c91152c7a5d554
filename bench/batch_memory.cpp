// What a batch body of tiny operations costs in memory: the peak the ops
// route's bounded read reaches for a 40 MiB body, next to the unbounded
// decode into operations of a body ten times smaller, each as a multiple of
// its body.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "pico.h"
#include "project/ops.h"

using namespace studio;
using bench::peak;
using bench::resetPeak;

namespace {

std::string tinyOps(size_t bytes) {
    std::string body = "{\"ops\":[";
    body.reserve(bytes + 16);
    while (body.size() < bytes) body += "{},";
    body.back() = ']';
    body += "}";
    return body;
}

}  // namespace

int main() {
    {
        std::string body = tinyOps(40 << 20);
        resetPeak();
        long long before = peak();
        auto j = parseJsonPrefix(body, 2000000);
        long long grew = peak() - before;
        std::printf("bounded read, 40 MiB body: %s, peak grew by %.1f MiB (%.1f× the body)\n", j ? "read" : "refused",
                    grew / 1048576.0, double(grew) / double(body.size()));
    }
    {
        std::string body = tinyOps(4 << 20);
        resetPeak();
        long long before = peak();
        auto ops = decodeJson<std::vector<Op>>(body.substr(7, body.size() - 8));
        long long grew = peak() - before;
        std::printf("unbounded decode, 4 MiB body: %zu operations, peak grew by %.1f MiB (%.1f× the body)\n",
                    ops ? ops->size() : 0, grew / 1048576.0, double(grew) / double(body.size()));
    }
    return 0;
}
