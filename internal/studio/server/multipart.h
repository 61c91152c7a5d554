#pragma once
// Upload bodies read as they arrive: a pull reader over a request body and a
// multipart reader over it, so that a file of gigabytes goes from the socket
// to its target file through a few buffers and is never held whole.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "http/http.h"

namespace studio {

// The request's body, read by the caller at its own pace. The HTTP layer
// hands the body over in pieces; a thread of the reader's own takes them and
// keeps at most a little ahead of the caller. A body longer than limit fails
// once the limit is passed.
class BodyReader {
public:
    BodyReader(Request& r, int64_t limit);
    ~BodyReader();
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    // Up to n bytes into buf; 0 at the end of the body.
    Result<size_t> read(char* buf, size_t n);

private:
    void produce(Request& r);

    int64_t limit_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> pieces_;
    size_t queued_ = 0;
    size_t offset_ = 0;  // read so far of pieces_.front()
    bool ended_ = false;
    bool stop_ = false;
    std::optional<Error> err_;
    std::thread producer_;
};

// One part's headers as the multipart reader found them.
struct PartHeader {
    HeaderList headers;
    // From Content-Disposition: whether it is "form-data", the field's name
    // and the file name without any folders ("" when none).
    bool formData = false;
    std::string name;
    std::string fileName;
};

// A multipart body read part by part.
class MultipartReader {
public:
    // The boundary of a "multipart/form-data" (or "multipart/mixed") type,
    // or "envío inválido".
    static Result<std::string> boundaryOf(std::string_view contentType);

    MultipartReader(BodyReader& body, std::string boundary);

    // Moves to the next part, skipping what is left of the current one; none
    // at the end of the body.
    Result<std::optional<PartHeader>> next();
    // Up to n bytes of the current part; 0 at its end.
    Result<size_t> read(char* buf, size_t n);

private:
    Result<bool> fill();  // more bytes into buf_; false at the end of the body
    Result<std::string> line();
    Result<bool> skipToBoundary();  // false: the closing boundary came
    Result<PartHeader> headers();

    BodyReader& body_;
    std::string dashBoundary_;  // "--" + boundary
    std::string delimiter_;     // "\r\n--" + boundary
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
    bool started_ = false;
    bool inPart_ = false;
    bool partDone_ = false;
    bool finished_ = false;
};

// The multipart reader of an upload under the route's body limit, with the
// body reader it pulls from.
struct FormParts {
    std::unique_ptr<BodyReader> body;
    std::unique_ptr<MultipartReader> parts;
    // The refusal of a body that is not a multipart form.
    static Result<FormParts> of(Request& r);
};

// The current part of a multipart reader as a std::istream source. A failed
// read leaves the stream bad and keeps the error.
class PartStreamBuf : public std::streambuf {
public:
    explicit PartStreamBuf(MultipartReader& mr) : mr_(mr) {}
    const std::optional<Error>& error() const { return err_; }

protected:
    int_type underflow() override;

private:
    MultipartReader& mr_;
    char buf_[64 << 10];
    std::optional<Error> err_;
};

}  // namespace studio
