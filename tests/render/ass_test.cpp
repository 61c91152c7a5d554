// The subtitle file of highlighted words, written as text and checked whole.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/strings.h"
#include "render/ass.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

// A boxed white subtitle at the bottom with highlighting on; the tests change what they need. The
// times of the words count from the start of the item, not from the start of the film.
TextItem sub(std::string text, double start, double end, std::vector<Word> words = {}) {
    TextItem t;
    t.text = std::move(text);
    t.start = start;
    t.end = end;
    t.size = 52;
    t.color = "#ffffff";
    t.box = true;
    t.position = "bottom";
    t.words = std::move(words);
    t.highlight = true;
    return t;
}

std::vector<std::string> linesWith(const std::string& doc, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& l : split(doc, "\n"))
        if (hasPrefix(l, prefix)) out.push_back(l);
    return out;
}

}  // namespace

TEST(ASS, TimesAndColours) {
    // 3725.456 s is 1 h 2 min 5.456 s, rounded to hundredths. Times below zero become 0.
    EXPECT_EQ(assTime(3725.456), "1:02:05.46");
    EXPECT_EQ(assTime(-2), "0:00:00.00");
    EXPECT_EQ(assTime(0.005), "0:00:00.01");
    // ASS writes colours as alpha, blue, green, red, so the pairs of f2b705 come out reversed.
    EXPECT_EQ(assColor("#f2b705", 0), "&H0005B7F2");
    // Short or blank colours fall back to white but keep the alpha that was asked for; the # may
    // be missing.
    EXPECT_EQ(assColor("#abc", 0), "&H00FFFFFF");
    EXPECT_EQ(assColor("  ", 0x73), "&H73FFFFFF");
    EXPECT_EQ(assColor("a0b1c2", 0), "&H00C2B1A0");
}

TEST(ASS, GoldenDocument) {
    // Two lines and three timed words: the lead-in and one event per word,
    // the line break written \N; braces and backslashes made harmless.
    TextItem t = sub("hola {a}\ntodos\\", 1, 3, {{0.2, 0.6, "hola"}, {0.6, 1.2, "{a}"}, {1.2, 1.9, "todos\\"}});
    // The first word starts 0.2 s into an item that begins at 1 s, hence the event without
    // highlight from 1.00 to 1.20. The last event runs to the item's end at 3.00, not to the
    // word's end at 2.90, so the text does not vanish early.
    std::string doc = assText({t}, 1920, 1080, {});
    EXPECT_EQ(doc,
              "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nWrapStyle: 2\n"
              "ScaledBorderAndShadow: yes\n\n"
              "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
              "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
              "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
              "Style: T0,Barlow SemiBold,60.840,&H00FFFFFF,&H00FFFFFF,&H73000000,&H73000000,0,0,0,0,100,100,0,0,3,"
              "18.000,0,2,76,76,97,1\n"
              "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
              "Dialogue: 0,0:00:01.00,0:00:01.20,T0,,0,0,0,,hola (a)\\Ntodos/\n"
              "Dialogue: 0,0:00:01.20,0:00:01.60,T0,,0,0,0,,{\\1c&H0005B7F2&}hola{\\1c&H00FFFFFF&} (a)\\Ntodos/\n"
              "Dialogue: 0,0:00:01.60,0:00:02.20,T0,,0,0,0,,hola {\\1c&H0005B7F2&}(a){\\1c&H00FFFFFF&}\\Ntodos/\n"
              "Dialogue: 0,0:00:02.20,0:00:03.00,T0,,0,0,0,,hola (a)\\N{\\1c&H0005B7F2&}todos/{\\1c&H00FFFFFF&}\n");
}

TEST(ASS, StyleLinesTable) {
    // A look's colour wins over the item's own, and the item's is used when the look has none: the
    // first case below turns white into #112233, the other keeps #102030.
    std::map<std::string, TextLook> looks = {
        {"caja", TextLook{.color = "#112233", .caja = "#445566", .familia = "Marca, Sans\nBold", .resaltado = "#00ff00"}},
        {"sin-caja", TextLook{.familia = "Otra"}},
    };
    struct Caso {
        std::string name;
        TextItem t;
        int w, h;
        std::string style;
    };
    // Sizes follow the height of the frame: 60.840 at 1080 becomes 108.160 at 1920 and 40.560 at
    // 720. "lower" is placed from the top edge, at 0.7·1920 = 1344.
    TextItem lower = sub("a", 0, 1);
    lower.position = "lower";
    // Without the box its colour is used for an outline around the letters, 4.000 wide here; a
    // look with no box colour gets a width of 0.
    TextItem boxOff = sub("a", 0, 1);
    boxOff.box = false;
    boxOff.estilo = "caja";
    TextItem plain = sub("a", 0, 1);
    plain.box = false;
    plain.estilo = "sin-caja";
    plain.position = "top";
    plain.color = "#102030";
    std::vector<Caso> casos = {
        {"vertical, lower", lower, 1080, 1920,
         "Style: T0,Barlow SemiBold,108.160,&H00FFFFFF,&H00FFFFFF,&H73000000,&H73000000,0,0,0,0,100,100,0,0,3,32.000,"
         "0,8,43,43,1344,1"},
        // The family's comma and line break would shift every field after it.
        {"box off with a box colour", boxOff, 1920, 1080,
         "Style: T0,Marca SansBold,60.840,&H00332211,&H00332211,&H00665544,&H00665544,0,0,0,0,100,100,0,0,1,4.000,0,2,"
         "76,76,97,1"},
        {"no box colour", plain, 1280, 720,
         "Style: T0,Otra,40.560,&H00302010,&H00302010,&H73000000,&H73000000,0,0,0,0,100,100,0,0,1,0.000,0,8,51,51,57,1"},
    };
    for (const auto& c : casos) {
        auto styles = linesWith(assText({c.t}, c.w, c.h, looks), "Style: ");
        ASSERT_EQ(styles.size(), 1u) << c.name;
        EXPECT_EQ(styles[0], c.style) << c.name;
    }
    // The look's highlight colour lights the spoken word.
    boxOff.words = {{0, 1, "a"}};
    auto events = linesWith(assText({boxOff}, 1920, 1080, looks), "Dialogue: ");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "Dialogue: 0,0:00:00.00,0:00:01.00,T0,,0,0,0,,{\\1c&H0000FF00&}a{\\1c&H00332211&}");
}

TEST(ASS, ShortEventsAreLeftOut) {
    // The next word starts at the same time: its event would last nothing.
    TextItem t = sub("uno dos", 0, 2, {{0, 0.5, "uno"}, {0.5, 0.5, "dos"}, });
    t.words.push_back({0.5, 1, "tres"});
    // The text has to contain the third word too, as the highlight is put around the word inside
    // the text.
    t.text = "uno dos tres";
    auto events = linesWith(assText({t}, 1920, 1080, {}), "Dialogue: ");
    ASSERT_EQ(events.size(), 2u);
    // Looking for the colour tag directly before the word proves which word is lit; the word alone
    // appears in both events.
    EXPECT_NE(events[0].find("{\\1c&H0005B7F2&}uno"), std::string::npos) << events[0];
    EXPECT_NE(events[1].find("{\\1c&H0005B7F2&}tres"), std::string::npos) << events[1];

    TempDir d;
    ASSERT_TRUE(writeASS(d.join("subs.ass"), {t}, 1920, 1080, {}));
    // The file must hold exactly what assText returns, so the checks on the text hold for the file
    // as well.
    EXPECT_EQ(*readFile(d.join("subs.ass")), assText({t}, 1920, 1080, {}));
}
