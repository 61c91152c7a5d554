/*
 * Checks how a provider's failed answer becomes an error a user can read. The parsers turn an HTTP
 * status, headers and body into an APIError, whose text is built from a table of friendly messages
 * by code, the provider's own message and one extra detail. The same error must survive being
 * wrapped in others and still be found by its code. The helpers that read ids, job states and
 * values out of loosely typed JSON, and the one that shortens an answer, are tested here too.
 */
#include "gen/apierror.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "gen/endpoints.h"

using namespace studio;

TEST(FriendlyError, TableLookupAndFallbacks) {
    struct Case {
        std::string code, message, want;
    };
    const std::string credits =
        "Saldo insuficiente en OpenRouter: recarga créditos en " + std::string(kOpenRouterCreditsURL);
    // A known code gives its table text, followed by a dash and the provider's message if there is
    // one: 402 with "no credits" ends in " — no credits". An unknown code gives way to the
    // message, or to "Error zzz" without one.
    Case cases[] = {
        {"invalid_api_key", "", "API key inválida o ausente"},
        {"invalid_api_key", "api KEY inválida o AUSENTE",
         "API key inválida o ausente"},  // equal messages are not repeated
        {"402", "", credits},
        {"402", "no credits", credits + " — no credits"},
        {"zzz", "", "Error zzz"},
        {"", "", "Error desconocido"},
        {"zzz", "algo pasó", "algo pasó"},
        {"Canceled", "", "Error Canceled"},  // codes match exactly
        {"canceled", "", "La generación se canceló"},
        {"00204", "", "El archivo supera el tamaño máximo"},
        {"InputImageSensitiveContentDetected", "", "La imagen no pasó la moderación"},
        {"google_api_key", "",
         "Google rechazó tu API key: revísala en Ajustes (se crea en " + std::string(kGoogleAPIKeyURL) + ")"},
        {"google_resource_exhausted", "",
         "Llegaste al límite de uso o de saldo en Google; espera un momento o revisa tu facturación en AI Studio"},
        {"expired", "", "La tarea expiró"},
    };
    for (const auto& c : cases) EXPECT_EQ(friendlyError(c.code, c.message), c.want) << c.code << "/" << c.message;
    EXPECT_EQ(friendlyError("invalid_api_key", ""), "API key inválida o ausente");
    // The rows that name a provider speak only for that provider's errors.
    EXPECT_EQ(friendlyError("401", "Configura tu key", "google"), "Configura tu key");
    // The row for 401 belongs to OpenRouter, so with another provider the code counts as unknown
    // and falls back as above. The row for "expired" is tied to no provider.
    EXPECT_EQ(friendlyError("401", "", "sand"), "Error 401");
    EXPECT_EQ(friendlyError("401", "", "openrouter"), "API key de OpenRouter inválida o ausente");
    EXPECT_EQ(friendlyError("google_api_key", "", "openrouter"), "Error google_api_key");
    EXPECT_EQ(friendlyError("expired", "", "openrouter"), "La tarea expiró");
}

TEST(APIError, TextAddsParameterOrOneTellingDetail) {
    APIError e;
    e.Code = "invalid_parameter";
    e.Param = "duration";
    EXPECT_EQ(e.text(), "Parámetro inválido o combinación no soportada (duration)");

    APIError g;
    g.Code = "generation_not_found";
    // An id tells the user nothing, so it is not added to the text.
    g.Details = {{"generation_id", "9"}};
    EXPECT_EQ(g.text(), "Generación no encontrada");

    APIError d;
    d.Code = "invalid_image";
    // Both spellings of the asset id are passed over as well, which leaves width as the detail to
    // show.
    d.Details = {{"asset_id", "1"}, {"assetId", "2"}, {"width", "12"}};
    EXPECT_EQ(d.text(), "Imagen inválida (formato o dimensiones) (width: 12)");

    Error err = e.toError();
    EXPECT_EQ(err.text(), e.text());
    // The converted error still carries the whole APIError, so callers can get back to its fields
    // and not just its text.
    ASSERT_TRUE(err.as<APIError>());
    EXPECT_EQ(err.as<APIError>()->Param, "duration");
}

TEST(APIError, IsAPIErrorLooksThroughWrapsIgnoringCase) {
    APIError e;
    e.Status = 404;
    e.Code = "generation_not_found";
    // Wrapping with %w keeps the inner error reachable; IsAPIError has to look through it, and
    // compares the code without regard to case.
    Error wrapped = Errorf("consultar: %w", e.toError());
    EXPECT_TRUE(IsAPIError(wrapped, "GENERATION_NOT_FOUND"));
    EXPECT_TRUE(IsAPIError(e.toError(), "generation_not_found"));
    EXPECT_FALSE(IsAPIError(wrapped, "expired"));
    EXPECT_FALSE(IsAPIError(Error("otra cosa"), "generation_not_found"));
}

TEST(ParseAPIError, SandAndOpenRouterBodies) {
    // Sand.AI: a top-level code with details whose generation id is a number.
    auto sand =
        parseAPIError(404, {}, R"({"code":"generation_not_found","message":"m","details":{"generation_id":123}})");
    EXPECT_EQ(sand.Status, 404);
    EXPECT_EQ(sand.Code, "generation_not_found");
    // The id arrives as a JSON number and is stored as text.
    EXPECT_EQ(sand.GenerationID, "123");
    EXPECT_EQ(sand.text(), "Generación no encontrada — m");

    // A generation id longer than any integer keeps its digits.
    auto big = parseAPIError(404, {}, R"({"code":"x","details":{"generation_id":123456789012345678901234567890}})");
    EXPECT_EQ(big.GenerationID, "123456789012345678901234567890");

    // OpenRouter: an inner error object with a numeric code and a parameter.
    auto orr =
        parseAPIError(400, {{"Retry-After", "12"}}, R"({"error":{"code":400,"message":"bad seed","param":"seed"}})");
    // The fields are read from inside "error", and the numeric code becomes the text "400", the
    // form in which the table is searched.
    EXPECT_EQ(orr.Code, "400");
    EXPECT_EQ(orr.Message, "bad seed");
    EXPECT_EQ(orr.Param, "seed");
    EXPECT_EQ(orr.RetryAfter, 12);
    // The parts have a fixed order: table text, then message, then the parameter in brackets.
    EXPECT_EQ(orr.text(), "OpenRouter rechazó los parámetros — bad seed (seed)");

    // Details of any kind arrive as text.
    auto det = parseAPIError(400, {}, R"({"code":"invalid_image","details":{"ok":true,"n":1.50,"o":{"b":1,"a":2}}})");
    EXPECT_EQ(det.Details["ok"], "true");
    // The number keeps the digits it was written with; a trip through a double would give 1.5.
    EXPECT_EQ(det.Details["n"], "1.50");
    // A nested object becomes compact JSON with its keys sorted, so b before a in the body comes
    // out as a before b.
    EXPECT_EQ(det.Details["o"], R"({"a":2,"b":1})");
}

TEST(ParseAPIError, UnreadableBodiesBecomeTheStatusAndTheBody) {
    // With no JSON to read, Code stays empty and the trimmed body becomes the message after the
    // HTTP status.
    auto plain = parseAPIError(502, {}, "  Bad Gateway\n");
    EXPECT_EQ(plain.Code, "");
    EXPECT_EQ(plain.Message, "HTTP 502: Bad Gateway");
    EXPECT_EQ(plain.text(), "HTTP 502: Bad Gateway");

    auto empty = parseAPIError(500, {}, "");
    EXPECT_EQ(empty.Message, "HTTP 500: ");

    // Valid JSON that is not an object is treated like plain text.
    auto arr = parseAPIError(400, {}, "[1,2]");
    EXPECT_EQ(arr.Message, "HTTP 400: [1,2]");

    std::string longBody(300, 'a');
    auto cut = parseAPIError(500, {}, longBody);
    // The limit of 200 letters applies to the body alone, not to the "HTTP 500: " before it.
    EXPECT_EQ(cut.Message, "HTTP 500: " + std::string(200, 'a') + "…");
}

TEST(ParseAPIError, RetryAfterOnlyFromAWholePositiveNumber) {
    struct Case {
        std::string header;
        double want;
    };
    // The number at the start counts even if text follows, as in "5, later". Zero, negative
    // numbers, dates and an empty header all give 0.
    Case cases[] = {{"30", 30}, {"5, later", 5}, {"0", 0}, {"-3", 0}, {"Wed, 21 Oct 2015 07:28:00 GMT", 0}, {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(parseAPIError(429, {{"Retry-After", c.header}}, "{}").RetryAfter, c.want) << c.header;
    }
}

TEST(ParseGoogleError, KeyProblemsAndStatusCodes) {
    auto key = parseGoogleError(
        400, {},
        R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}})");
    // Google reports a bad key as a 400; it is turned into a 401 with the code for key problems.
    // Its English message is dropped, so the text is the table row alone.
    EXPECT_EQ(key.Status, 401);
    EXPECT_EQ(key.Code, "google_api_key");
    EXPECT_EQ(key.Message, "");
    EXPECT_EQ(key.text(), friendlyError("google_api_key", ""));

    // Here the message does not mention a key; the reason among the details is what gives it away.
    auto reason = parseGoogleError(
        400, {},
        R"({"error":{"message":"x","status":"INVALID_ARGUMENT","details":[{"reason":"API_KEY_INVALID"},{"reason":""}]}})");
    EXPECT_EQ(reason.Code, "google_api_key");
    EXPECT_EQ(reason.Status, 401);

    auto unauth = parseGoogleError(401, {}, R"({"error":{"message":"nope","status":"UNAUTHENTICATED"}})");
    EXPECT_EQ(unauth.Code, "google_api_key");
    // With the UNAUTHENTICATED status the provider's message is kept, unlike the one about an
    // invalid key.
    EXPECT_EQ(unauth.Message, "nope");

    auto exhausted =
        parseGoogleError(429, {{"Retry-After", "9"}}, R"({"error":{"message":"quota","status":"RESOURCE_EXHAUSTED"}})");
    // The code is Google's status word in lower case with "google_" in front.
    EXPECT_EQ(exhausted.Code, "google_resource_exhausted");
    EXPECT_EQ(exhausted.RetryAfter, 9);

    auto bare = parseGoogleError(503, {}, "");
    // Without a status word in the body, the HTTP status takes its place in the code.
    EXPECT_EQ(bare.Code, "google_503");
    EXPECT_EQ(bare.Message, "HTTP 503: ");

    auto html = parseGoogleError(500, {}, "<html>oops</html>");
    EXPECT_EQ(html.Code, "google_500");
    EXPECT_EQ(html.Message, "HTTP 500: <html>oops</html>");
}

TEST(AnyToString, EveryKindOfValue) {
    EXPECT_EQ(anyToString(Json(nullptr)), "");
    EXPECT_EQ(anyToString(Json("texto")), "texto");
    EXPECT_EQ(anyToString(Json(true)), "true");
    EXPECT_EQ(anyToString(Json(50001)), "50001");
    EXPECT_EQ(anyToString(Json(1.5)), "1.5");
    // A number kept as text is returned digit for digit, leading zeros included.
    EXPECT_EQ(anyToString(jsonNumber("00042")), "00042");
    EXPECT_EQ(anyToString(*parseJson(R"(["a"])")), R"(["a"])");
}

TEST(Status, ProviderWordsToJobStates) {
    struct Case {
        std::string word, normal, google;
    };
    // Words are trimmed and compared without regard to case, and an unknown one counts as still
    // processing. The two readers differ on two rows: "incomplete" is a failure only for Google,
    // and an empty word means queued in general but processing for Google.
    Case cases[] = {
        {"queued", "queued", "queued"},
        {"pending", "queued", "queued"},
        {"submitted", "queued", "queued"},
        {"running", "processing", "processing"},
        {"in_progress", "processing", "processing"},
        {"  SUCCESS ", "succeeded", "succeeded"},
        {"completed", "succeeded", "succeeded"},
        {"error", "failed", "failed"},
        {"expired", "failed", "failed"},
        {"incomplete", "processing", "failed"},
        {"cancelled", "canceled", "canceled"},
        {"requires_action", "processing", "processing"},
        {"whatever", "processing", "processing"},
        {"", "queued", "processing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeStatus(c.word), c.normal) << c.word;
        EXPECT_EQ(googleStatus(c.word), c.google) << c.word;
    }
}

TEST(ParseID, NumbersAndNumericStringsOnly) {
    EXPECT_EQ(*parseID(R"({"id":42})"), "42");
    EXPECT_EQ(*parseID(R"({"id":"42"})"), "42");
    // Too long for a 64-bit integer, so the id has to be kept as text all the way.
    EXPECT_EQ(*parseID(R"({"id":98765432109876543210987654321})"), "98765432109876543210987654321");
    struct Bad {
        std::string body, want;
    };
    // A string that is not a number, a missing id, broken JSON and a list all end in the same
    // error, which quotes the body.
    Bad bad[] = {
        {R"({"id":"abc"})", R"(respuesta inesperada: {"id":"abc"})"},
        {R"({"other":1})", R"(respuesta inesperada: {"other":1})"},
        {"not json", "respuesta inesperada: not json"},
        {"[1]", "respuesta inesperada: [1]"},
    };
    for (const auto& b : bad) {
        auto r = parseID(b.body);
        ASSERT_FALSE(r) << b.body;
        EXPECT_EQ(r.error().text(), b.want);
    }
}

TEST(AnswerExcerpt, CutsAt200Letters) {
    EXPECT_EQ(answerExcerpt("corto"), "corto");
    std::string exact(200, 'x');
    EXPECT_EQ(answerExcerpt(exact), exact);
    std::string accents;
    for (int i = 0; i < 300; i++) accents += "é";
    // The cut counts letters, not bytes: "é" takes two bytes in UTF-8, so 200 of them are the
    // first 400 bytes. A text of exactly 200 letters gets no ellipsis.
    EXPECT_EQ(answerExcerpt(accents), accents.substr(0, 400) + "…");
}
