#pragma once
// Errors are values. An Error carries the user's sentence (already formatted,
// including the text of any wrapped cause), the wrapped cause itself, an
// optional kind for identity comparisons (is) and an optional typed detail
// (as), mirroring Go's %w, errors.Is and errors.As.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace studio {

// A kind identifies an error by address: `inline constexpr ErrorKind kFoo{"foo"};`
struct ErrorKind {
    const char* name;
};

// Base of typed details attached to errors (APIError and the like).
struct ErrorDetail {
    virtual ~ErrorDetail() = default;
    // The machine-readable code a detail carries (a provider's error code),
    // shown beside the text in HTTP error answers; none for most details.
    virtual std::optional<std::string> errorCode() const { return std::nullopt; }
};

class Error {
public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)) {}
    Error(std::string text, const ErrorKind& kind) : text_(std::move(text)), kind_(&kind) {}

    const std::string& text() const { return text_; }
    const ErrorKind* kind() const { return kind_; }
    const Error* cause() const { return cause_.get(); }
    const std::shared_ptr<const ErrorDetail>& detail() const { return detail_; }

    // A new error whose text is `text` and that wraps `cause` (the text is
    // expected to contain the cause's text already, as "%w" does).
    static Error wrap(std::string text, const Error& cause) {
        Error e(std::move(text));
        e.cause_ = std::make_shared<Error>(cause);
        return e;
    }
    Error& withKind(const ErrorKind& k) {
        kind_ = &k;
        return *this;
    }
    Error& withDetail(std::shared_ptr<const ErrorDetail> d) {
        detail_ = std::move(d);
        return *this;
    }

    // True when this error or any error it wraps has kind k.
    bool is(const ErrorKind& k) const {
        for (const Error* e = this; e; e = e->cause()) {
            if (e->kind_ == &k) return true;
        }
        return false;
    }
    // The code of the first detail along the chain that carries one.
    std::optional<std::string> code() const {
        for (const Error* e = this; e; e = e->cause()) {
            if (e->detail_) {
                if (auto c = e->detail_->errorCode()) return c;
            }
        }
        return std::nullopt;
    }
    // The first detail of type T along the chain, or nullptr.
    template <class T>
    const T* as() const {
        for (const Error* e = this; e; e = e->cause()) {
            if (auto* d = dynamic_cast<const T*>(e->detail_.get())) return d;
        }
        return nullptr;
    }

private:
    std::string text_;
    const ErrorKind* kind_ = nullptr;
    std::shared_ptr<const Error> cause_;
    std::shared_ptr<const ErrorDetail> detail_;
};

// A result that must be looked at: dropping one is a build warning (the
// standard std::expected is not marked so).
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    Result(const std::expected<T, Error>& e) : std::expected<T, Error>(e) {}
    Result(std::expected<T, Error>&& e) : std::expected<T, Error>(std::move(e)) {}
};

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }

// Kinds shared by the whole program.
inline constexpr ErrorKind kNotExist{"not exist"};
inline constexpr ErrorKind kCanceled{"context canceled"};
inline constexpr ErrorKind kDeadlineExceeded{"context deadline exceeded"};

}  // namespace studio

// TRY(expr): evaluates a Result; on error returns that error from the
// enclosing function, otherwise yields the value (void results yield nothing).
#define TRY(expr)                                                    \
    ({                                                               \
        auto&& _try_r = (expr);                                      \
        if (!_try_r) return ::std::unexpected(std::move(_try_r).error()); \
        std::move(_try_r).value();                                   \
    })
