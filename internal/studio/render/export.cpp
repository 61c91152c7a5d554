/*
 * Turns the export choices a user words freely into encoder arguments and closing filters. Norm
 * replaces each word with the fixed value of its table row, and the other functions look rows up
 * by that value, so Norm has to succeed first. codecArgs picks the encoder settings, with a
 * bitrate when one is given, and targetKbps works that bitrate out from a file size and a
 * duration. finalFilters adds scaling and loudness to the end of a filter graph, and Describe
 * gives the label that versionNote appends to a note.
 */
#include "render/export.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/gofmt.h"
#include "base/strings.h"
#include "project/tracks.h"

namespace studio {

namespace {

// One format: value is what ExportOpts holds after Norm, words are the spellings Norm accepts for
// it.
struct formatRow {
    std::string_view value;
    std::array<std::string_view, 4> words;  // "" pads the shorter rows
    std::string_view ext, name;
};

// The empty word selects mp4; every other padding "" is skipped.
constexpr std::array<formatRow, 6> kFormats{{
    {"mp4", {"", "mp4", "h264", "h.264"}, ".mp4", "MP4"},
    {"hevc", {"hevc", "h265", "h.265", "mp4-hevc"}, ".mp4", "MP4 H.265"},
    {"webm", {"webm", "vp9"}, ".webm", "WebM"},
    {"prores", {"prores", "mov"}, ".mov", "MOV ProRes"},
    {"mp3", {"mp3"}, ".mp3", "MP3"},
    {"wav", {"wav"}, ".wav", "WAV"},
}};

struct qualityRow {
    std::string_view value;
    std::array<std::string_view, 5> words;
    // audio is the rate for AAC and MP3, opus the one for WebM, whose sound is encoded with Opus.
    int audio, opus;  // kbit/s
    std::string_view label;
    // Video encoders: H.264 preset and CRF, H.265 preset and CRF, VP9 CRF and cpu-used.
    std::string_view x264Preset, x264Crf, x265Preset, x265Crf, vp9Crf, vp9Cpu;
};

// The empty word sits in the "alta" row, which makes that the quality when none is given.
constexpr std::array<qualityRow, 5> kQualities{{
    {"max", {"max", "best", "maxima", "maximo"}, 320, 192, "calidad máxima", "slow", "16", "medium", "18", "24", "2"},
    {"alta", {"", "alta", "high", "buena"}, 192, 160, "calidad alta", "veryfast", "20", "fast", "22", "30", "4"},
    {"media", {"media", "medium", "equilibrada"}, 160, 128, "equilibrada", "veryfast", "24", "fast", "26", "34", "4"},
    {"liviana",
     {"liviana", "low", "baja", "ligera", "comprimida"},
     128,
     96,
     "liviana",
     "faster",
     "28",
     "fast",
     "30",
     "38",
     "4"},
    // The exact size has its own encoder settings; the label is the size.
    {"tamano", {"tamano", "size", "mb"}, 128, 96, "", "", "", "", "", "", ""},
}};

struct loudnessRow {
    std::string_view value;
    std::array<std::string_view, 4> words;
    std::string_view label;
};

// The first row means no loudness change; its empty label keeps it out of Describe.
constexpr std::array<loudnessRow, 3> kLoudness{{
    {"", {"", "no", "ninguno", "original"}, ""},
    {"redes",
     {"redes", "youtube", "-14"},
     "\u2212"
     "14 LUFS"},
    {"voz",
     {"voz", "podcast", "-16"},
     "\u2212"
     "16 LUFS"},
}};

// The row whose words hold the folded word. A row's first word may be the
// empty word; later empty entries only pad the array.
template <class Row, size_t N>
const Row* lookup(const std::array<Row, N>& rows, std::string_view word) {
    // Only the word asked for is folded, so the words in the tables must already be written in
    // folded form.
    std::string f = foldName(word);
    for (const auto& r : rows) {
        for (size_t i = 0; i < r.words.size(); i++) {
            if (r.words[i].empty() && i > 0) break;
            if (r.words[i] == f) return &r;
        }
    }
    return nullptr;
}

// Compares exactly, without folding: "h264" finds a row through lookup but none here.
template <class Row, size_t N>
const Row* byValue(const std::array<Row, N>& rows, std::string_view value) {
    for (const auto& r : rows) {
        if (r.value == value) return &r;
    }
    return nullptr;
}

const formatRow* formatOf(const ExportOpts& o) {
    return byValue(kFormats, o.Format);
}
const qualityRow* qualityOf(const ExportOpts& o) {
    return byValue(kQualities, o.Quality);
}

// The encoder rows of a quality; values outside the four rows use "alta".
const qualityRow& encoderRow(const ExportOpts& o) {
    const qualityRow* q = qualityOf(o);
    // The "tamano" row leaves its presets empty and lands here too. The result is never null,
    // because "alta" is in the table.
    if (!q || q->x264Preset.empty()) q = byValue(kQualities, "alta");
    return *q;
}

int audioRate(const ExportOpts& o) {
    const qualityRow* q = qualityOf(o);
    return q ? q->audio : 192;
}

int opusRate(const ExportOpts& o) {
    const qualityRow* q = qualityOf(o);
    return q ? q->opus : 160;
}

std::string kbit(int64_t v) {
    return Sprintf("%dk", v);
}

}  // namespace

// Rewrites the fields in place, one after another, so a failure can leave the earlier ones already
// replaced. Running it again on its own results changes nothing as long as folding keeps the fixed
// values as they are.
Result<void> ExportOpts::Norm() {
    const formatRow* f = lookup(kFormats, Format);
    if (!f) return fail("formato: mp4, hevc, webm, prores, mp3 o wav");
    Format = std::string(f->value);

    const qualityRow* q = lookup(kQualities, Quality);
    if (!q) return fail("calidad: max, alta, media, liviana o tamano");
    Quality = std::string(q->value);

    if (Quality == "tamano") {
        if (Format != "mp4" && Format != "webm") return fail("el tamaño exacto funciona con MP4 (H.264) o WebM");
        // Written as a negated range so that a NaN, which fails both comparisons, is refused as
        // well.
        if (!(TargetMB >= 1 && TargetMB <= 4000)) return fail("el tamaño va de 1 a 4000 MB");
    }

    if (Height != 0 && (Height < 240 || Height > 4320)) {
        return fail("la resolución (lado corto) va de 240 a 4320 píxeles, o 0 para la del proyecto");
    }

    const loudnessRow* l = lookup(kLoudness, Loudness);
    if (!l)
        return fail(
            "volumen: redes (\u2212"
            "14 LUFS) o voz (\u2212"
            "16 LUFS)");
    Loudness = std::string(l->value);
    return {};
}

std::string ExportOpts::Describe() const {
    std::vector<std::string> parts;
    const formatRow* f = formatOf(*this);
    parts.push_back(f ? std::string(f->name) : Format);
    // These formats show no quality: ProRes has fixed settings, and for MP3 and WAV the labels
    // would speak of a picture that isn't there.
    if (Format != "mp3" && Format != "wav" && Format != "prores") {
        // Has to come before the row's label, which is empty for "tamano"; 25 MB reads "25.000
        // MB".
        if (Quality == "tamano") {
            parts.push_back(Sprintf("%s MB", Sprintf("%.3f", TargetMB)));
        } else if (const qualityRow* q = qualityOf(*this)) {
            parts.push_back(std::string(q->label));
        } else {
            parts.push_back(Quality);
        }
    }
    if (Height > 0) parts.push_back(Sprintf("%dp", Height));
    if (const loudnessRow* l = byValue(kLoudness, Loudness); l && !l->label.empty()) {
        parts.push_back(std::string(l->label));
    }
    return join(parts, ", ");
}

std::string ExportOpts::ext() const {
    const formatRow* f = formatOf(*this);
    return f ? std::string(f->ext) : "";
}

bool ExportOpts::audioOnly() const {
    return Format == "mp3" || Format == "wav";
}

// A positive kbps asks for an average bitrate and otherwise the quality row's CRF is used. Only
// MP4 and WebM look at kbps, the same two formats Norm allows for an exact size.
Result<std::vector<std::string>> codecArgs(const ExportOpts& o, int64_t kbps) {
    std::string A = kbit(audioRate(o));
    const qualityRow& q = encoderRow(o);
    if (o.Format == "mp4") {
        // Peaks may reach 1.3 times the average within a buffer of two seconds' worth: 1000 gives
        // 1300k and 2000k. Multiplying before dividing keeps the whole-number arithmetic from
        // losing the fraction.
        if (kbps > 0) {
            return std::vector<std::string>{"-c:v",      "libx264",      "-preset",  "medium",
                                            "-b:v",      kbit(kbps),     "-maxrate", kbit(kbps * 13 / 10),
                                            "-bufsize",  kbit(2 * kbps), "-pix_fmt", "yuv420p",
                                            "-c:a",      "aac",          "-b:a",     A,
                                            "-movflags", "+faststart"};
        }
        return std::vector<std::string>{"-c:v",      "libx264",
                                        "-preset",   std::string(q.x264Preset),
                                        "-crf",      std::string(q.x264Crf),
                                        "-pix_fmt",  "yuv420p",
                                        "-c:a",      "aac",
                                        "-b:a",      A,
                                        "-movflags", "+faststart"};
    }
    // The hvc1 tag is the one Apple players expect for H.265 in an MP4, and faststart moves the
    // index to the front so playback can begin before the whole file has arrived.
    if (o.Format == "hevc") {
        return std::vector<std::string>{"-c:v",      "libx265",
                                        "-preset",   std::string(q.x265Preset),
                                        "-crf",      std::string(q.x265Crf),
                                        "-pix_fmt",  "yuv420p",
                                        "-tag:v",    "hvc1",
                                        "-c:a",      "aac",
                                        "-b:a",      A,
                                        "-movflags", "+faststart"};
    }
    if (o.Format == "webm") {
        std::string opus = kbit(opusRate(o));
        if (kbps >= 1) {
            return std::vector<std::string>{"-c:v",      "libvpx-vp9", "-b:v",      kbit(kbps),
                                            "-deadline", "good",       "-cpu-used", o.Quality == "max" ? "2" : "4",
                                            "-row-mt",   "1",          "-pix_fmt",  "yuv420p",
                                            "-c:a",      "libopus",    "-b:a",      opus};
        }
        // libvpx needs a bitrate of 0 here, or the CRF would act only as a limit on quality under
        // a target rate instead of setting constant quality.
        return std::vector<std::string>{"-c:v",      "libvpx-vp9",
                                        "-b:v",      "0",
                                        "-crf",      std::string(q.vp9Crf),
                                        "-deadline", "good",
                                        "-cpu-used", std::string(q.vp9Cpu),
                                        "-row-mt",   "1",
                                        "-pix_fmt",  "yuv420p",
                                        "-c:a",      "libopus",
                                        "-b:a",      opus};
    }
    if (o.Format == "prores") {
        return std::vector<std::string>{"-c:v", "prores_ks", "-profile:v",  "2",    "-vendor",
                                        "apl0", "-pix_fmt",  "yuv422p10le", "-c:a", "pcm_s16le"};
    }
    if (o.Format == "mp3") return std::vector<std::string>{"-c:a", "libmp3lame", "-b:a", A};
    if (o.Format == "wav") return std::vector<std::string>{"-c:a", "pcm_s16le", "-ar", "48000"};
    // Reached when Format holds none of the fixed values, as it may if Norm has not run.
    return fail("formato desconocido");
}

Result<int64_t> targetKbps(const ExportOpts& o, double seconds) {
    // The floor of 0.1 s keeps an empty or negative duration from dividing by zero.
    double T = std::max(seconds, 0.1);
    int64_t a = o.Quality == "tamano" ? 128 : audioRate(o);
    // Takes 94% of the size in bits, spreads it over the duration and subtracts the sound. 50 MB
    // over 60 s gives 6571 - 128 = 6443 kbit/s; 1 MB over the same time leaves 3, under the
    // minimum of 100, and fails.
    int64_t kbps = int64_t(o.TargetMB * 1024 * 1024 * 8 * 0.94 / T / 1000) - a;
    if (kbps >= 100) return kbps;
    int64_t whole = int64_t(T);
    return fail(Sprintf("con %s MB el video de %s quedaría ilegible; sube los MB o baja la resolución",
                        Sprintf("%.3f", o.TargetMB), Sprintf("%d:%02d", whole / 60, whole % 60)));
}

finalGraph finalFilters(const ExportOpts& o, const std::string& vout, std::vector<std::string> fc,
                        const std::string& aout, int64_t w, int64_t h, bool loudnormCanales) {
    finalGraph g{std::move(fc), vout, aout};
    // Height is the short side and only ever shrinks the picture. For 720, 1920×1080 becomes
    // 1280×720 and 1080×1920 becomes 720×1280; the -2 keeps the proportions with an even long
    // side, which yuv420p needs.
    if (o.Height > 0 && o.Height < std::min(w, h)) {
        std::string scale = w < h ? Sprintf("scale=%d:-2", o.Height) : Sprintf("scale=-2:%d", o.Height);
        g.fc.push_back(Sprintf("[%s]%s:flags=lanczos[vsz]", g.vout, scale));
        g.vout = "vsz";
    }
    // Every export's sound is stereo: that is the layout named where this
    // ffmpeg needs it named.
    std::string layout = loudnormCanales ? ",aformat=channel_layouts=stereo" : "";
    // loudnorm can put out sound at 192 kHz, so it is resampled to 48000 right after. The new
    // label replaces aout, and the caller must map the labels returned, not the ones it passed in.
    if (o.Loudness == "voz") {
        g.fc.push_back(Sprintf("[%s]loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000%s[aln]", g.aout, layout));
        g.aout = "aln";
    } else if (o.Loudness == "redes") {
        g.fc.push_back(Sprintf("[%s]loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000%s[aln]", g.aout, layout));
        g.aout = "aln";
    }
    return g;
}

std::string versionNote(const std::string& note, const ExportOpts& o) {
    std::string d = o.Describe();
    // The default export adds nothing to the note. The comparison is with the text Describe
    // builds, so a change to the "MP4" or "calidad alta" labels must be made here too.
    if (d == "MP4, calidad alta") return note;
    // Trimming removes the leading space left when the note is empty.
    return trimSpace(note + " (" + d + ")");
}

}  // namespace studio
