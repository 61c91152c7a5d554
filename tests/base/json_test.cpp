/*
 * Checks the JSON layer in both directions: C++ records to text, and text to documents or records.
 * A record type lists its members in jsonFields, and that one list drives marshal, toJson,
 * fromJson and decodeJsonInto. Records can take a direct route or go through a Json document, so
 * several tests run both routes on the same input and demand the same text and the same errors.
 * The last test holds the readers and the writer to one nesting limit.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <functional>

using namespace studio;

namespace {

struct Inner {
    std::string name;
    static constexpr auto jsonFields() { return std::tuple{field("name", &Inner::name)}; }
};

// One member for each way a field can behave. The names are not in alphabetical order, zeta before
// alpha, so the output shows whether the order comes from jsonFields or from sorting.
struct Record {
    std::string zeta;
    double alpha = 0;
    int count = 0;
    bool on = false;
    std::vector<int> list;
    // Differs from list only by its flag: when empty, list is written as [] and this one as null.
    std::vector<int> nilList;
    std::vector<Inner> inners;
    std::map<std::string, int> byName;
    // Omitted when it holds no value; a stored 0.0 counts as present and is written.
    std::optional<double> maybe;
    Time when;
    std::string skip;
    static constexpr auto jsonFields() {
        return std::tuple{field("zeta", &Record::zeta),        field("alpha", &Record::alpha),
                          field("count", &Record::count, kOmitEmpty), field("on", &Record::on),
                          field("list", &Record::list),        field("nilList", &Record::nilList, kNullEmpty),
                          field("inners", &Record::inners, kOmitEmpty), field("byName", &Record::byName),
                          field("maybe", &Record::maybe, kOmitEmpty), field("when", &Record::when),
                          field("skip", &Record::skip, kOmitEmpty)};
    }
};

}  // namespace

TEST(Json, NumbersAndEscapes) {
    struct Case {
        Json v;
        std::string want;
    };
    // Numbers switch to exponent form at 1e21 and below 0.000001, and the exponent has no padding:
    // 1e-7 here, where Sprintf prints 1e-07. The characters <, > and & and the separator U+2028
    // are escaped so that the text can sit inside HTML or a script.
    Case cases[] = {
        {Json(3.0), "3"},
        {Json(0.1), "0.1"},
        {Json(1e21), "1e+21"},
        {Json(1e20), "100000000000000000000"},
        {Json(1e-7), "1e-7"},
        {Json(0.000001), "0.000001"},
        {Json(-2.5), "-2.5"},
        {Json(int64_t(-7)), "-7"},
        {Json("<a&b>"), "\"\\u003ca\\u0026b\\u003e\""},
        {Json("línea\n\"x\"\t\x01"), "\"línea\\n\\\"x\\\"\\t\\u0001\""},
        {Json("\xe2\x80\xa8"), "\"\\u2028\""},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(*encodeJson(c.v), c.want);
    // JSON has no way to write NaN, so encoding fails instead of putting out text that no reader
    // would take.
    EXPECT_FALSE(encodeJson(Json(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Json, RecordOrderOmitAndNull) {
    Record r;
    r.zeta = "z";
    r.alpha = 1.5;
    r.byName = {{"b", 2}, {"a", 1}};
    // The empty fields marked kOmitEmpty, which are count, inners, maybe and skip, leave no trace.
    // The zero time carries no flag, so it is written in full. Map keys come out sorted, a before
    // b.
    std::string got = *marshal(r);
    EXPECT_EQ(got,
              "{\"zeta\":\"z\",\"alpha\":1.5,\"on\":false,\"list\":[],\"nilList\":null,\"byName\":{\"a\":1,\"b\":2},"
              "\"when\":\"0001-01-01T00:00:00Z\"}");
    r.count = 4;
    r.maybe = 0.0;  // present even though zero
    got = *marshal(r);
    EXPECT_NE(got.find("\"count\":4"), std::string::npos);
    EXPECT_NE(got.find("\"maybe\":0"), std::string::npos);
}

TEST(Json, FileFormIndentsWithTwoSpacesAndNoFinalNewline) {
    Json j = Json::object();
    j["a"] = Json::array({1, 2});
    j["b"] = Json::object();
    // Each element gets its own line, but an empty object stays closed on one line.
    EXPECT_EQ(*encodeJsonFile(j), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

TEST(Json, FreeFormValuesAreWrittenWithSortedKeys) {
    Json j = *parseJson(R"({"b":1,"a":{"d":1,"c":2}})");
    EXPECT_EQ(*encodeJson(toJson(j)), R"({"a":{"c":2,"d":1},"b":1})");
}

TEST(Json, ReadingKeepsDefaultsIgnoresUnknownAndFoldsCase) {
    Record r;
    r.zeta = "default";
    r.count = 9;
    // Keys match without regard to case, so ALPHA fills alpha and byname fills byName. Fields the
    // text does not mention keep the values set above, which lets callers fill in defaults before
    // reading.
    ASSERT_TRUE(decodeJsonInto(R"({"ALPHA": 2.5, "unknown": [1], "list": [1,2], "byname": {"x": 3}})", r));
    EXPECT_EQ(r.zeta, "default");
    EXPECT_EQ(r.count, 9);
    EXPECT_EQ(r.alpha, 2.5);
    EXPECT_EQ(r.list, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.byName.at("x"), 3);
}

TEST(Json, WrongTypeStoresTheRestAndFails) {
    Record r;
    // A value of the wrong type is skipped and decoding goes on: alpha, placed between two bad
    // fields, is still stored, while zeta and count keep what they had. 1.5 does not fit an int
    // and is not rounded.
    auto res = decodeJsonInto(R"({"zeta": 5, "alpha": 1.25, "count": 1.5})", r);
    EXPECT_FALSE(res);
    EXPECT_EQ(r.alpha, 1.25);
    EXPECT_EQ(r.zeta, "");
    EXPECT_EQ(r.count, 0);
}

TEST(Json, SyntaxErrorLeavesTargetUntouched) {
    Record r;
    r.zeta = "keep";
    // The pair for zeta is complete before the text breaks off, so an unchanged target shows that
    // nothing is stored until the whole text has parsed.
    EXPECT_FALSE(decodeJsonInto(R"({"zeta": "x", )", r));
    EXPECT_EQ(r.zeta, "keep");
    EXPECT_EQ(decodeJsonInto("", r).error().text(), "unexpected end of JSON input");
}

TEST(Json, TimesRoundTripWithTheirOffset) {
    Record r;
    ASSERT_TRUE(decodeJsonInto(R"({"when": "2025-03-04T10:20:30.5+02:00"})", r));
    // 10:20:30.5 at +02:00 is 08:20:30.5 UTC, or 1741076430 in whole seconds. Writing it back
    // below must give the original offset, not UTC.
    EXPECT_EQ(r.when.unix(), 1741076430);
    EXPECT_NE(marshal(r)->find("\"when\":\"2025-03-04T10:20:30.5+02:00\""), std::string::npos);
    ASSERT_TRUE(decodeJsonInto(R"({"when": "0001-01-01T00:00:00Z"})", r));
    EXPECT_TRUE(r.when.isZero());
}

TEST(Json, NumbersKeptAsLiteralText) {
    // As doubles, the long id would lose digits and 1.50 its final zero, so this parser keeps each
    // number as the text it was written with.
    auto doc = parseJsonNumbers(R"({"id":123456789012345678901234567890,"f":1.50,"n":-7,"s":"x","l":[1e3,{"z":0}]})");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(*jsonNumberText((*doc)["id"]), "123456789012345678901234567890");
    EXPECT_EQ(*jsonNumberText((*doc)["f"]), "1.50");
    EXPECT_EQ(*jsonNumberText((*doc)["n"]), "-7");
    EXPECT_FALSE(jsonNumberText((*doc)["s"]));
    // Written back exactly as they came.
    EXPECT_EQ(*encodeJson(*doc), R"({"id":123456789012345678901234567890,"f":1.50,"n":-7,"s":"x","l":[1e3,{"z":0}]})");

    struct Rec {
        JsonNumber id;
        double f = 0;
        int n = 0;
        static constexpr auto jsonFields() {
            return std::tuple{field("id", &Rec::id), field("f", &Rec::f), field("n", &Rec::n)};
        }
    };
    Rec r;
    // Number fields still convert from the kept text: 1.50 reads as 1.5 into a double and -7 into
    // an int, while a JsonNumber takes the literal itself.
    ASSERT_TRUE(fromJson(*doc, r));
    EXPECT_EQ(r.id.text, "123456789012345678901234567890");
    EXPECT_EQ(r.f, 1.5);
    EXPECT_EQ(r.n, -7);

    Rec big;
    // An int of 32 bits ends at 2147483647, so this value is refused and not wrapped around.
    EXPECT_FALSE(fromJson(*parseJsonNumbers(R"({"n":99999999999})"), big));
    EXPECT_FALSE(parseJsonNumbers(R"({"a":)"));
    EXPECT_EQ(parseJsonNumbers("{").error().text(), "unexpected end of JSON input");
}

TEST(Json, JsonNumberReadsNumbersAndNumericStrings) {
    struct Rec {
        JsonNumber id;
        static constexpr auto jsonFields() { return std::tuple{field("id", &Rec::id)}; }
    };
    EXPECT_EQ(decodeJson<Rec>(R"({"id":42})")->id.text, "42");
    // A quoted number is accepted if its content is a valid JSON number, and the quotes are not
    // kept: writing it back, as with "12" below, gives a bare number.
    EXPECT_EQ(decodeJson<Rec>(R"({"id":"42"})")->id.text, "42");
    EXPECT_EQ(decodeJson<Rec>(R"({"id":"-1.5e3"})")->id.text, "-1.5e3");
    EXPECT_FALSE(decodeJson<Rec>(R"({"id":"abc"})"));
    EXPECT_FALSE(decodeJson<Rec>(R"({"id":""})"));
    EXPECT_FALSE(decodeJson<Rec>(R"({"id":true})"));
    EXPECT_EQ(*marshal(Rec{{"12"}}), R"({"id":12})");
    for (const char* ok : {"0", "-0", "12", "1.5", "1e9", "1E+9", "-0.5e-3"}) EXPECT_TRUE(validJsonNumber(ok)) << ok;
    // JSON's grammar is stricter than strtod: no plus sign, no leading zero, a digit on both sides
    // of the point, and nothing after the number, not even a blank.
    for (const char* bad : {"", "+1", "01", "1.", ".5", "1e", "abc", "1 "}) EXPECT_FALSE(validJsonNumber(bad)) << bad;
}

namespace {

// Gathers the field types Record lacks: free documents, raw values, numbers as text, the narrow
// and wide ends of the integer types, float, and records inside lists, maps and optionals.
struct Odd {
    Json free;
    RawJson raw;
    JsonNumber num;
    uint64_t big = 0;
    float f = 0;
    int8_t small = 0;
    std::vector<Record> records;
    std::map<std::string, std::vector<Inner>> groups;
    std::optional<Inner> inner;
    std::string empty;
    static constexpr auto jsonFields() {
        return std::tuple{field("free", &Odd::free),
                          field("raw", &Odd::raw, kOmitEmpty),
                          field("num", &Odd::num, kOmitEmpty),
                          field("big", &Odd::big),
                          field("f", &Odd::f),
                          field("small", &Odd::small),
                          field("records", &Odd::records),
                          field("groups", &Odd::groups, kNullEmpty),
                          field("inner", &Odd::inner),
                          field("empty", &Odd::empty, kOmitEmpty)};
    }
};

// With every field left out, the writer must still close the braces with no stray comma or line
// break, also in the indented form.
struct AllOmitted {
    std::string a;
    std::vector<int> b;
    static constexpr auto jsonFields() {
        return std::tuple{field("a", &AllOmitted::a, kOmitEmpty), field("b", &AllOmitted::b, kOmitEmpty)};
    }
};

}  // namespace

// Records are written straight from their fields; the text is the document's
// own, in every form the writer has.
TEST(Json, RecordsAreWrittenAsTheirDocumentIs) {
    // The first case stays at its defaults; the others fill different fields with awkward values,
    // such as the largest uint64_t, the smallest int8_t, a 23-digit number and a string with an
    // invalid UTF-8 byte.
    std::vector<Odd> cases(4);
    cases[1].free = Json::parse(R"({"z":[1,{"b":2,"a":null}],"a":"<&>","m":{}})");
    cases[1].raw.value = Json::parse(R"({"z":1,"a":[true,false,0.25]})");
    cases[1].num.text = "12345678901234567890123";
    cases[1].big = UINT64_MAX;
    cases[1].f = 0.1f;
    cases[1].small = -128;
    cases[2].records.resize(2);
    cases[2].records[0].zeta = "línea\n\"x\"\t\x01\xe2\x80\xa8\xff fin";
    cases[2].records[0].alpha = 1e21;
    cases[2].records[0].count = -3;
    cases[2].records[0].list = {1, 2, 3};
    cases[2].records[0].inners = {{"a"}, {""}};
    cases[2].records[0].byName = {{"b", 2}, {"a", 1}};
    cases[2].records[0].maybe = 1e-7;
    cases[2].records[0].when = *Time::parseRFC3339("2024-03-01T10:20:30.123456789+02:00");
    cases[2].records[1].nilList = {0};
    cases[2].groups = {{"uno", {{"x"}}}, {"dos", {}}};
    cases[3].inner = Inner{"dentro"};
    cases[3].empty = "no vacío";
    for (size_t i = 0; i < cases.size(); i++) {
        // The document built here is the reference: marshal and encodeValue write from the fields,
        // and their compact and indented output must match its text byte for byte.
        Json doc = toJson(cases[i]);
        EXPECT_EQ(*marshal(cases[i]), *encodeJson(doc)) << i;
        EXPECT_EQ(*encodeValue(cases[i], true), *encodeJsonFile(doc)) << i;
        // Inside a document being written, two levels deep.
        std::string deep = "x", want = "x";
        // Both strings start with "x", so the writers must append and not overwrite, and the depth
        // of two must indent alike on both routes.
        ASSERT_TRUE(appendJson(deep, cases[i], JsonStyle{true}, 2));
        ASSERT_TRUE(appendJsonDocument(want, doc, true, 2));
        EXPECT_EQ(deep, want) << i;
    }
    EXPECT_EQ(*marshal(AllOmitted{}), "{}");
    EXPECT_EQ(*encodeValue(AllOmitted{}, true), "{}");
    EXPECT_EQ(*marshal(std::vector<AllOmitted>(2)), "[{},{}]");

    // A number that JSON cannot hold fails as the document writer fails.
    Record bad;
    bad.alpha = std::numeric_limits<double>::infinity();
    auto got = marshal(bad);
    ASSERT_FALSE(got);
    // Both routes must also fail with the same words, or a caller would see the message depend on
    // the route taken.
    EXPECT_EQ(got.error().text(), encodeJson(toJson(bad)).error().text());
    EXPECT_EQ(got.error().text(), "json: unsupported value: +Inf");
}

// Records read straight from the fast parser's values decode exactly as
// through the document: the same values, the same first mismatch, the same
// syntax errors.
TEST(Json, RecordsReadAsThroughTheDocument) {
    // Each text aims at one place where two readers could part: repeated keys in different cases,
    // -2147483649, one below the smallest int, 1e400, beyond the range of a double, halves of
    // surrogate pairs, an invalid byte, text after the end, and empty input.
    const char* texts[] = {
        R"({"zeta":"z","alpha":1.5,"count":4,"on":true,"list":[1,2],"nilList":null,"inners":[{"name":"a"},{}],
            "byName":{"b":2,"a":1},"maybe":0,"when":"2024-03-01T10:20:30.5+02:00","skip":"s","otra":{"x":[1]}})",
        R"({"ZETA":"mayúsculas","Alpha":2,"alpha":3,"COUNT":1,"Count":2})",
        R"({"zeta":"a","zeta":"b","Zeta":"c","ZETA":"d","Zeta":"e"})",
        R"({"count":1.5,"alpha":"x","zeta":7,"on":"no","list":{},"maybe":null,"when":"ayer"})",
        R"({"inners":[{"name":1}],"byName":{"a":"uno"},"list":[1,"dos",3]})",
        R"({"count":-2147483649})",
        R"({"count":18446744073709551615})",
        R"({"count":123456789012345678901234567890})",
        R"({"alpha":-0,"count":-0})",
        R"({"alpha":-0.0,"maybe":-0e3})",
        R"({"alpha":1e400})",
        R"({"zeta":"\u00e9\ud83d\ude00\n\"","inners":null,"byName":null})",
        R"({"zeta":"\udc00"})",
        R"({"zeta":"\ud800"})",
        "{\"zeta\":\"\xff\"}",
        R"({"zeta":"a"} x)",
        R"({"zeta":)",
        "",
        "  ",
        "[1,2]",
        "null",
        R"({"inners":[[]],"list":null})",
    };
    const char* odd[] = {
        R"({"free":{"z":1,"a":[1.5,-2,3,"x",null,true]},"raw":{"z":1,"a":2,"z":3},"num":"12.50","big":18446744073709551615,
            "f":0.1,"small":-128,"records":[{"zeta":"r"}],"groups":{"uno":[{"name":"x"}]},"inner":{"name":"i"}})",
        R"({"num":12345678901234567890123,"small":128,"big":-1})",
        R"({"num":"doce","free":null,"raw":null,"inner":null})",
        R"({"num":1e3,"f":"x","records":{}})",
    };
    // Takes the target by value and copies it twice, so both routes start from the same state.
    auto both = [](auto fresh, std::string_view text) {
        auto viaTape = fresh, viaDoc = fresh;
        auto a = decodeJsonInto(text, viaTape);
        Result<void> b;
        if (auto j = parseJson(text)) {
            b = fromJson(*j, viaDoc);
        } else {
            b = fail(j.error());
        }
        EXPECT_EQ(bool(a), bool(b)) << text;
        if (!a && !b) {
            EXPECT_EQ(a.error().text(), b.error().text()) << text;
        }
        // Compared after failures too, because a wrong type still leaves the other fields stored,
        // and both routes must leave the same ones.
        EXPECT_EQ(*marshal(viaTape), *marshal(viaDoc)) << text;
    };
    // Starting from filled fields shows whether a null or a missing key keeps or clears the old
    // value alike on both routes; an empty Record would hide a difference.
    Record seeded;
    seeded.zeta = "antes";
    seeded.list = {9};
    seeded.maybe = 4;
    for (const char* t : texts) {
        both(Record{}, t);
        both(seeded, t);
        // Inside brackets the same text is read as an element of a list. The empty text then
        // becomes [], which is valid, and "null" a list with one null.
        both(std::vector<Record>{}, std::string("[") + t + "]");
    }
    for (const char* t : odd) both(Odd{}, t);
    // The fast parser takes the plain texts and leaves the odd numbers to the document.
    EXPECT_TRUE(JsonTape::parse(texts[0]));
    EXPECT_TRUE(JsonTape::parse(odd[0]));
    // A refusal by the tape says nothing about the syntax: -0.0 is valid JSON and, as the loop
    // above checks, still decodes as the document does.
    for (const char* t : {R"({"alpha":-0.0})", "{", ""}) EXPECT_FALSE(JsonTape::parse(t)) << "[" << t << "]";
}

// Lists within lists n deep around a value, under a key of an object.
static std::string nested(int n, const std::string& open = "[", const std::string& close = "]") {
    std::string s = R"({"name":"a","x":)";
    // Counting from 1 leaves one level for the outer object: n = 3 gives {"name":"a","x":[[0]]},
    // an object and two lists.
    for (int i = 1; i < n; i++) s += open;
    s += "0";
    for (int i = 1; i < n; i++) s += close;
    return s + "}";
}

TEST(Json, EveryReaderRefusesADocumentNestedTooDeep) {
    const std::string deepMsg = "el JSON tiene más de 512 niveles anidados";
    // Drops the parsed value, so that readers returning a Json fit the same signature as those
    // that only report success.
    auto only = [](Result<Json> r) -> Result<void> {
        if (!r) return fail(r.error());
        return {};
    };
    // Inner has no field x, so for that reader the nesting sits under a key it ignores; the limit
    // has to hold for skipped values too.
    struct Reader {
        const char* name;
        std::function<Result<void>(const std::string&)> read;
    } readers[] = {
        {"parseJson", [&](const std::string& t) { return only(parseJson(t)); }},
        {"parseJsonPrefix", [&](const std::string& t) { return only(parseJsonPrefix(t)); }},
        {"parseJsonPrefix with a bound", [&](const std::string& t) { return only(parseJsonPrefix(t, 1000000)); }},
        {"parseJsonNumbers", [&](const std::string& t) { return only(parseJsonNumbers(t)); }},
        {"decodeJsonInto a record", [](const std::string& t) { return decodeJsonInto(t, *std::make_unique<Inner>()); }},
        {"decodeJsonInto a document", [](const std::string& t) { return decodeJsonInto(t, *std::make_unique<Json>()); }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.name);
        // 512 levels, the object around them counted, still read; one more does not.
        EXPECT_TRUE(r.read(nested(512))) << r.read(nested(512)).error().text();
        // Lists and objects count alike. The last text never closes its brackets, yet it must
        // report the depth and not an unexpected end, so the limit has to act while reading,
        // before the end is reached.
        for (std::string deep : {nested(513), nested(513, "{\"k\":", "}"), nested(100000), std::string(100000, '[')}) {
            auto got = r.read(deep);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().text(), deepMsg);
            EXPECT_TRUE(got.error().is(kDemasiadoAnidado));
        }
    }
    // A document read at the limit is written again; one made deeper is not written.
    Json j = *parseJson(nested(512));
    EXPECT_TRUE(encodeJson(j));
    // One list around a document of 512 levels makes 513, a depth no reader here accepts, so the
    // writer refuses it instead of producing text that could not be read back.
    Json deeper = Json::array({j});
    auto w = encodeJson(deeper);
    ASSERT_FALSE(w);
    EXPECT_TRUE(w.error().is(kDemasiadoAnidado));
    EXPECT_FALSE(marshal(std::vector<Json>{deeper}));
}
