#pragma once
// What the three generation clients share: the provider-neutral answer of one
// status read, the provider error with its Spanish text, the parsers of error
// answers, the status words and the reader of a "created" answer.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/httpclient.h"
#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

// One poll of one provider task; held in memory, never stored as such.
struct Generation {
    std::string ID;        // the provider's id, exactly as the caller asked for it
    std::string Status;    // "queued", "processing", "succeeded", "failed" or "canceled"
    std::string VideoURL;  // where the result can be fetched (any media kind)
    Time URLExpiresAt;     // zero when not given
    std::string ErrorCode;
    std::string ErrorMessage;
    std::optional<int64_t> Seed;
    std::string Mime;    // media type of the result (Google only)
    std::string Staged;  // result already written to the staging folder (Google inline results)
};

// An error reported by a provider, or made up before a request when the key is
// missing. It travels as the detail of an Error: `err.as<APIError>()`.
struct APIError : ErrorDetail {
    std::string Provider;  // "sand", "openrouter" or "google": whose texts apply
    int Status = 0;        // HTTP status (401 for a missing key)
    std::string Code;
    std::string Message;
    std::string Param;
    std::map<std::string, std::string> Details;
    std::string GenerationID;  // Details["generation_id"]
    double RetryAfter = 0;     // seconds, from Retry-After

    // What the user reads: the friendly text, then the blamed parameter or one telling detail.
    std::string text() const;
    // An Error with this text and a copy of this record as its detail.
    Error toError() const;
    // The code shown beside the text in HTTP error answers, also when empty.
    std::optional<std::string> errorCode() const override { return Code; }
};

// The error of a call made without a key: status 401 with the provider's
// code and text.
Error sinClave(std::string provider, std::string code, std::string message);

// The Spanish text of a provider error. The rows that name a provider (its
// HTTP statuses, its own codes) apply only to that provider's errors; without
// a provider every row applies.
std::string friendlyError(std::string_view code, std::string_view message, std::string_view provider = {});
// True when err is, or wraps, an APIError whose Code equals code ignoring case.
bool IsAPIError(const Error& err, std::string_view code);

// Error answers of Sand.AI and OpenRouter (the caller names which), and of Google. They never fail.
APIError parseAPIError(int status, const HttpHeaders& headers, std::string_view body);
APIError parseGoogleError(int status, const HttpHeaders& headers, std::string_view body);

// A decoded JSON value as text: null is empty, a string itself, a number its
// literal text, anything else its JSON form without surrounding quotes.
std::string anyToString(const Json& v);

// Task states to job states.
std::string normalizeStatus(std::string_view word);
std::string googleStatus(std::string_view word);

// The id of a newly created Sand.AI task, kept as its literal digits.
Result<std::string> parseID(std::string_view body);
// The id of a created answer, or nothing when the body has none (shared by parseID and the upload).
std::optional<std::string> readCreatedID(std::string_view body);

// A body for a message: as text, cut to 200 characters and "…".
std::string answerExcerpt(std::string_view body);

}  // namespace studio
