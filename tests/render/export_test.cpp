// Export options: the words accepted, the limits, the encoder arguments, the
// exact-size bit rate, the final filters and the one-line description.
#include "render/export.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/strings.h"

namespace studio {
namespace {

// Fills the options exactly as given, without calling Norm. Tests of Norm pass it the words people
// type; tests of codecArgs, targetKbps, finalFilters and Describe skip that step, so they must
// pass normalised words such as "tamano" and "redes", or a deliberately unknown one.
ExportOpts opts(std::string format, std::string quality = "", double mb = 0, int64_t height = 0,
                std::string loud = "") {
    ExportOpts o;
    o.Format = std::move(format);
    o.Quality = std::move(quality);
    o.TargetMB = mb;
    o.Height = height;
    o.Loudness = std::move(loud);
    return o;
}

TEST(ExportOpts, NormAcceptsTheWords) {
    struct Case {
        ExportOpts in;
        std::string format, quality, loudness;
    };
    // Matching ignores case, accents and surrounding blanks. An empty format means mp4 and an
    // empty quality means alta. Loudness takes a use or a number, so "YouTube" and "-14" both
    // become redes, while "ninguno" and "Original" become empty, which leaves the sound's level
    // alone.
    const Case cases[] = {
        {opts(""), "mp4", "alta", ""},
        {opts("H.264"), "mp4", "alta", ""},
        {opts("H.265"), "hevc", "alta", ""},
        {opts("mp4-hevc", "Máxima"), "hevc", "max", ""},
        {opts("VP9", "maximo"), "webm", "max", ""},
        {opts("mov", "best"), "prores", "max", ""},
        {opts(" MP3 ", "Equilibrada"), "mp3", "media", ""},
        {opts("wav", "comprimida"), "wav", "liviana", ""},
        {opts("mp4", "tamaño", 10), "mp4", "tamano", ""},
        {opts("webm", "MB", 4000), "webm", "tamano", ""},
        {opts("mp4", "high", 0, 0, "-14"), "mp4", "alta", "redes"},
        {opts("mp4", "low", 0, 0, "YouTube"), "mp4", "liviana", "redes"},
        {opts("mp4", "", 0, 0, "podcast"), "mp4", "alta", "voz"},
        {opts("mp4", "", 0, 0, "-16"), "mp4", "alta", "voz"},
        {opts("mp4", "", 0, 0, "ninguno"), "mp4", "alta", ""},
        {opts("mp4", "", 0, 0, "Original"), "mp4", "alta", ""},
    };
    for (const auto& c : cases) {
        // Norm rewrites the options in place, so it works on a copy and the failure messages can
        // still show the original words.
        ExportOpts o = c.in;
        auto r = o.Norm();
        ASSERT_TRUE(r) << c.in.Format << "/" << c.in.Quality << ": " << r.error().text();
        EXPECT_EQ(o.Format, c.format) << c.in.Format;
        EXPECT_EQ(o.Quality, c.quality) << c.in.Quality;
        EXPECT_EQ(o.Loudness, c.loudness) << c.in.Loudness;
    }
}

TEST(ExportOpts, NormMessages) {
    struct Case {
        ExportOpts in;
        std::string err;
    };
    const std::string kRes = "la resolución (lado corto) va de 240 a 4320 píxeles, o 0 para la del proyecto";
    // Values just outside each limit: 239 and 4321 for the height, 0.5 and 4000.5 for the size.
    // Exact size needs a video bit rate to aim at, and is accepted for H.264 and WebM alone.
    const Case cases[] = {
        {opts("avi"), "formato: mp4, hevc, webm, prores, mp3 o wav"},
        {opts("mp4", "perfecta"), "calidad: max, alta, media, liviana o tamano"},
        {opts("hevc", "tamaño", 10), "el tamaño exacto funciona con MP4 (H.264) o WebM"},
        {opts("mp3", "size", 10), "el tamaño exacto funciona con MP4 (H.264) o WebM"},
        {opts("mp4", "tamano", 0.5), "el tamaño va de 1 a 4000 MB"},
        {opts("webm", "tamano", 4000.5), "el tamaño va de 1 a 4000 MB"},
        {opts("mp4", "", 0, 239), kRes},
        {opts("mp4", "", 0, 4321), kRes},
        {opts("mp4", "", 0, -720), kRes},
        {opts("mp4", "", 0, 0, "alto"), "volumen: redes (−14 LUFS) o voz (−16 LUFS)"},
    };
    for (const auto& c : cases) {
        ExportOpts o = c.in;
        auto r = o.Norm();
        ASSERT_FALSE(r) << c.err;
        EXPECT_EQ(r.error().text(), c.err);
    }
    // Limits that pass.
    for (int64_t h : {0, 240, 4320}) {
        ExportOpts o = opts("mp4", "", 0, h);
        EXPECT_TRUE(o.Norm()) << h;
    }
    // The first problem stops the rest; what came before stays normalised.
    ExportOpts o = opts("H.265", "nada", 0, 1, "alto");
    EXPECT_EQ(o.Norm().error().text(), "calidad: max, alta, media, liviana o tamano");
    EXPECT_EQ(o.Format, "hevc");
}

TEST(ExportOpts, Extensions) {
    const std::pair<const char*, const char*> cases[] = {{"H.265", ".mp4"}, {"mov", ".mov"}, {"", ".mp4"},
                                                         {"vp9", ".webm"},  {"mp3", ".mp3"}, {"wav", ".wav"}};
    for (auto [word, ext] : cases) {
        ExportOpts o = opts(word);
        // ext() is asked after Norm, so it sees "hevc" or "prores" rather than the alias typed.
        ASSERT_TRUE(o.Norm());
        EXPECT_EQ(o.ext(), ext) << word;
    }
}

TEST(ExportOpts, CodecArgs) {
    struct Case {
        ExportOpts o;
        int64_t kbps;
        std::string want;
    };
    // A positive rate replaces the constant quality: 1234 kbit/s gives a maxrate of 1.3 times
    // that, 1604 after rounding down, and a buffer of twice, 2468. Zero or a negative rate, as in
    // the -5 row, falls back to -crf. For VP9 the -crf rows also need "-b:v 0", since without it
    // the encoder treats the quality as a limit under a target rate. The formats without a
    // rate-controlled video ignore the number.
    const Case cases[] = {
        {opts("mp4", "tamano", 10), 1000,
         "-c:v libx264 -preset medium -b:v 1000k -maxrate 1300k -bufsize 2000k -pix_fmt yuv420p -c:a aac -b:a 128k "
         "-movflags +faststart"},
        {opts("mp4", "tamano", 10), 1234,
         "-c:v libx264 -preset medium -b:v 1234k -maxrate 1604k -bufsize 2468k -pix_fmt yuv420p -c:a aac -b:a 128k "
         "-movflags +faststart"},
        {opts("mp4", "max"), 0,
         "-c:v libx264 -preset slow -crf 16 -pix_fmt yuv420p -c:a aac -b:a 320k -movflags +faststart"},
        {opts("mp4", "alta"), 0,
         "-c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart"},
        {opts("mp4", "media"), 0,
         "-c:v libx264 -preset veryfast -crf 24 -pix_fmt yuv420p -c:a aac -b:a 160k -movflags +faststart"},
        {opts("mp4", "liviana"), -5,
         "-c:v libx264 -preset faster -crf 28 -pix_fmt yuv420p -c:a aac -b:a 128k -movflags +faststart"},
        {opts("hevc", "max"), 0,
         "-c:v libx265 -preset medium -crf 18 -pix_fmt yuv420p -tag:v hvc1 -c:a aac -b:a 320k -movflags +faststart"},
        {opts("hevc", "liviana"), 0,
         "-c:v libx265 -preset fast -crf 30 -pix_fmt yuv420p -tag:v hvc1 -c:a aac -b:a 128k -movflags +faststart"},
        {opts("webm", "tamano", 25), 700,
         "-c:v libvpx-vp9 -b:v 700k -deadline good -cpu-used 4 -row-mt 1 -pix_fmt yuv420p -c:a libopus -b:a 96k"},
        {opts("webm", "max"), 900,
         "-c:v libvpx-vp9 -b:v 900k -deadline good -cpu-used 2 -row-mt 1 -pix_fmt yuv420p -c:a libopus -b:a 192k"},
        {opts("webm", "max"), 0,
         "-c:v libvpx-vp9 -b:v 0 -crf 24 -deadline good -cpu-used 2 -row-mt 1 -pix_fmt yuv420p -c:a libopus -b:a "
         "192k"},
        {opts("webm", "media"), 0,
         "-c:v libvpx-vp9 -b:v 0 -crf 34 -deadline good -cpu-used 4 -row-mt 1 -pix_fmt yuv420p -c:a libopus -b:a "
         "128k"},
        {opts("prores", "max"), 0, "-c:v prores_ks -profile:v 2 -vendor apl0 -pix_fmt yuv422p10le -c:a pcm_s16le"},
        {opts("mp3", "max"), 0, "-c:a libmp3lame -b:a 320k"},
        {opts("mp3", "liviana"), 0, "-c:a libmp3lame -b:a 128k"},
        {opts("wav", "max"), 0, "-c:a pcm_s16le -ar 48000"},
        // A quality outside the table gets the default audio rates.
        {opts("mp3", "rara"), 0, "-c:a libmp3lame -b:a 192k"},
        {opts("webm", "rara"), 800,
         "-c:v libvpx-vp9 -b:v 800k -deadline good -cpu-used 4 -row-mt 1 -pix_fmt yuv420p -c:a libopus -b:a 160k"},
    };
    for (const auto& c : cases) {
        auto a = codecArgs(c.o, c.kbps);
        ASSERT_TRUE(a) << c.want;
        // Compared as one string, so the order of the arguments is part of what is checked.
        EXPECT_EQ(join(*a, " "), c.want);
    }
    // Norm would have refused this word; codecArgs keeps its own check for options that did not go
    // through it.
    auto bad = codecArgs(opts("avi"), 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "formato desconocido");
}

TEST(ExportOpts, TargetKbps) {
    struct Case {
        ExportOpts o;
        double seconds;
        int64_t want;
        std::string err;
    };
    // 5 MB are 5 * 8388.608 = 41943 kbit; over 60 s that is 699, and 6% kept for the container
    // leaves 657. Taking off 128 for the sound gives 529. With 1 MB the same sum leaves about 3
    // kbit/s, so it is refused. The WebM row gets about 60 after its 96 for sound and is refused
    // too; its message cuts 125.9 s down to 2:05.
    const Case cases[] = {
        {opts("mp4", "tamano", 5), 60, 529, ""},
        {opts("mp4", "tamano", 1), 60, 0,
         "con 1.000 MB el video de 1:00 quedaría ilegible; sube los MB o baja la resolución"},
        {opts("webm", "tamano", 2.5), 125.9, 0,
         "con 2.500 MB el video de 2:05 quedaría ilegible; sube los MB o baja la resolución"},
        // The duration counts as at least 0.1 s.
        {opts("mp4", "tamano", 1), 0, 78724, ""},
        {opts("mp4", "tamano", 4000), 3600, 8633, ""},
    };
    for (const auto& c : cases) {
        auto r = targetKbps(c.o, c.seconds);
        // An empty err marks a row that must succeed; in the other rows the wanted rate is not
        // looked at.
        if (c.err.empty()) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(*r, c.want) << c.o.TargetMB << " MB / " << c.seconds << " s";
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.err);
        }
    }
}

TEST(ExportOpts, FinalFilters) {
    struct Case {
        ExportOpts o;
        int64_t w, h;
        std::string chains, v, a;
    };
    // The height option means the short side: a 1920x1080 picture gets its height set to 720, a
    // 1080x1920 one its width. The -2 lets ffmpeg work out the other side as an even number, which
    // yuv420p needs. Asking for 1080 or 2160 on a 1080 picture adds no chain, so nothing is
    // enlarged and the label "vt" passes through. aresample follows loudnorm because that filter
    // can put out 192 kHz.
    const Case cases[] = {
        {opts("mp4", "alta", 0, 720), 1920, 1080, "[vt]scale=-2:720:flags=lanczos[vsz]", "vsz", "amix"},
        {opts("mp4", "alta", 0, 720), 1080, 1920, "[vt]scale=720:-2:flags=lanczos[vsz]", "vsz", "amix"},
        {opts("mp4", "alta", 0, 1080), 1920, 1080, "", "vt", "amix"},
        {opts("mp4", "alta", 0, 2160), 1920, 1080, "", "vt", "amix"},
        {opts("mp4", "alta", 0, 0, "voz"), 1920, 1080, "[amix]loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000[aln]", "vt",
         "aln"},
        {opts("mp4", "alta", 0, 480, "redes"), 1280, 720,
         "[vt]scale=-2:480:flags=lanczos[vsz];[amix]loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000[aln]", "vsz", "aln"},
    };
    for (const auto& c : cases) {
        auto g = finalFilters(c.o, "vt", {"x"}, "amix", c.w, c.h);
        // The chain "x" stands for a graph already built: new chains go after it, and skipping the
        // first element leaves just the added ones.
        std::vector<std::string> added(g.fc.begin() + 1, g.fc.end());
        EXPECT_EQ(g.fc[0], "x");
        EXPECT_EQ(join(added, ";"), c.chains);
        EXPECT_EQ(g.vout, c.v);
        EXPECT_EQ(g.aout, c.a);
    }
    // Where this ffmpeg cannot choose the layout after loudnorm, the chain names it.
    auto g = finalFilters(opts("wav", "alta", 0, 0, "redes"), "vt", {}, "amix", 1920, 1080, true);
    // With the last argument true, aformat fixes the layout as stereo at the end of the same
    // chain, so the output label stays "aln".
    EXPECT_EQ(join(g.fc, ";"), "[amix]loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000,aformat=channel_layouts=stereo[aln]");
}

TEST(ExportOpts, DescribeAndNote) {
    struct Case {
        ExportOpts o;
        std::string want;
    };
    // An exact size takes the place of the quality word. ProRes, MP3 and WAV show no quality even
    // when one is set. The sign before the LUFS figure is a true minus, not a hyphen, so a search
    // for "-14" would not find it.
    const Case cases[] = {
        {opts("mp4", "alta"), "MP4, calidad alta"},
        {opts("mp4", "max"), "MP4, calidad máxima"},
        {opts("hevc", "media"), "MP4 H.265, equilibrada"},
        {opts("mp4", "liviana"), "MP4, liviana"},
        {opts("webm", "tamano", 25, 720, "redes"), "WebM, 25.000 MB, 720p, −14 LUFS"},
        {opts("prores", "max"), "MOV ProRes"},
        {opts("mp3", "max", 0, 0, "voz"), "MP3, −16 LUFS"},
        {opts("wav", "alta"), "WAV"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.o.Describe(), c.want);

    // With the default format, quality and height the note comes back untouched, blanks included.
    // Otherwise the description goes in brackets, with a space before it only when there is a note
    // to follow.
    EXPECT_EQ(versionNote("", opts("mp4", "alta")), "");
    EXPECT_EQ(versionNote("  tal cual ", opts("mp4", "alta")), "  tal cual ");
    EXPECT_EQ(versionNote("Final", opts("mp4", "alta", 0, 720)), "Final (MP4, calidad alta, 720p)");
    EXPECT_EQ(versionNote("", opts("hevc", "alta")), "(MP4 H.265, calidad alta)");
}

TEST(ExportOpts, JsonLeavesEmptyFieldsOut) {
    // Default options write no keys at all, so a stored export shows just what was chosen.
    EXPECT_EQ(*marshal(ExportOpts{}), "{}");
    ExportOpts o = opts("webm", "tamano", 25, 720, "redes");
    EXPECT_EQ(*marshal(o), R"({"format":"webm","quality":"tamano","targetMB":25,"height":720,"loudness":"redes"})");
    // Keys missing from the JSON are accepted and do not make decoding fail. No Norm is involved,
    // so the format is kept as it was written.
    auto back = decodeJson<ExportOpts>(R"({"format":"mp3","targetMB":2.5})");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Format, "mp3");
    EXPECT_EQ(back->TargetMB, 2.5);
}

}  // namespace
}  // namespace studio
