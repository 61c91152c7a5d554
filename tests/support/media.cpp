/*
 * Makes small media files for tests by running the installed ffmpeg on its built-in pattern and
 * tone sources, so no sample files are needed. The makers build an argument list, pass it to
 * runTestFFmpeg and return the output path, or an empty string once a failure has been recorded in
 * the running test. The last functions write shell scripts that stand in for tools, logging their
 * arguments to a file that readArgLog turns back into calls.
 */
#include "support/media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/context.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/process.h"

namespace studio {

std::string testFFmpeg() {
    return lookPath("ffmpeg").value_or("");
}
std::string testFFprobe() {
    return lookPath("ffprobe").value_or("");
}

// Callers give only inputs, options and output. The fixed options come first: "-y" overwrites
// without asking, and "-v error" keeps the captured text down to real errors. ADD_FAILURE marks
// the test failed but does not stop it, hence the bool.
bool runTestFFmpeg(const std::vector<std::string>& args) {
    std::string ff = testFFmpeg();
    if (ff.empty()) {
        ADD_FAILURE() << "ffmpeg is not on the search path";
        return false;
    }
    ProcessSpec spec;
    spec.path = ff;
    spec.args = {"-hide_banner", "-v", "error", "-y"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.out = Output::discard();
    auto r = runProcess(Context::background(), spec);
    if (!r.ok()) {
        ADD_FAILURE() << "ffmpeg " << join(args, " ") << ": " << r.status.error().text() << "\n" << tail(r.err, 10);
        return false;
    }
    return true;
}

namespace {
std::string num(double v) {
    // Precision -1 gives the shortest exact decimal, so 1.5 becomes "1.5" and 2 becomes "2", never
    // in exponent form.
    return formatFloat(v, 'f', -1);
}
}  // namespace

// The default name comes from the size alone, as in "video-320x240.mp4", so a second video of that
// size in the same folder overwrites the first unless opts.name differs.
std::string makeTestVideo(const std::string& dir, double seconds, int w, int h, TestVideoOpts opts) {
    std::string out = dir + "/" + (opts.name.empty() ? Sprintf("video-%dx%d.mp4", w, h) : opts.name);
    std::vector<std::string> a{"-f", "lavfi", "-i",
                               Sprintf("testsrc2=s=%dx%d:r=%d:d=%s", w, h, opts.fps, num(seconds))};
    // ffmpeg applies options to the next file named, so the tone must be added as an input before
    // the codec options, which belong to the output.
    if (opts.audio) a.insert(a.end(), {"-f", "lavfi", "-i", Sprintf("sine=f=440:d=%s", num(seconds))});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (opts.audio) a.insert(a.end(), {"-c:a", "aac", "-shortest"});
    a.push_back(out);
    return runTestFFmpeg(a) ? out : "";
}

std::string makeTestTone(const std::string& dir, double seconds, int hz, const std::string& name) {
    std::string out = dir + "/" + name;
    return runTestFFmpeg({"-f", "lavfi", "-i", Sprintf("sine=f=%d:d=%s", hz, num(seconds)), out}) ? out : "";
}

// The streams are copied, not encoded again, so the picture data stays the same and only the
// rotation differs.
std::string makeRotatedCopy(const std::string& video, const std::string& dir, int degrees) {
    std::string out = dir + "/" + Sprintf("girado-%d.mp4", degrees);
    // ffmpeg 5.1 turns the rotate tag into the display matrix of the copy.
    return runTestFFmpeg({"-i", video, "-c", "copy", "-metadata:s:v:0", Sprintf("rotate=%d", degrees), out}) ? out : "";
}

std::string makeMp3WithCover(const std::string& dir, double seconds) {
    std::string tone = makeTestTone(dir, seconds, 440, "sin-tapa.mp3");
    std::string cover = makeTestPNG(dir, 64, 64, "tapa.png");
    // Either helper may have failed and already reported it, so there is nothing to add here.
    if (tone.empty() || cover.empty()) return "";
    std::string out = dir + "/con-tapa.mp3";
    // The two maps take the sound from the first input and the picture from the second;
    // "attached_pic" marks the picture as cover art rather than an ordinary video track.
    return runTestFFmpeg({"-i", tone, "-i", cover, "-map", "0", "-map", "1", "-c", "copy", "-id3v2_version", "3",
                          "-disposition:v:0", "attached_pic", out})
               ? out
               : "";
}

std::string makeTestPNG(const std::string& dir, int w, int h, const std::string& name) {
    std::string out = dir + "/" + name;
    // Without a duration testsrc2 never ends; the limit of one frame is what finishes the run.
    return runTestFFmpeg({"-f", "lavfi", "-i", Sprintf("testsrc2=s=%dx%d", w, h), "-frames:v", "1", out}) ? out : "";
}

// A moving pattern is followed by flat blue, which gives one hard cut: with secondsEach 2 the
// video lasts 4 seconds and cuts at 2. Both sources share size and rate because concat joins them
// into one stream.
std::string makeTwoShotVideo(const std::string& dir, double secondsEach, int w, int h) {
    std::string out = dir + "/dos-tomas.mp4";
    std::string d = num(secondsEach);
    return runTestFFmpeg({"-f", "lavfi", "-i", Sprintf("testsrc2=s=%dx%d:r=25:d=%s", w, h, d), "-f", "lavfi", "-i",
                          Sprintf("color=c=0x2050ff:s=%dx%d:r=25:d=%s", w, h, d), "-filter_complex",
                          "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast",
                          "-pix_fmt", "yuv420p", out})
               ? out
               : "";
}

// The chmod after the write sets the mode exactly, as the umask does not apply to it.
std::string makeScript(const std::string& dir, const std::string& name, const std::string& body) {
    std::string path = dir + "/" + name;
    if (!writeFile(path, "#!/bin/sh\n" + body + "\n", 0755)) {
        ADD_FAILURE() << "cannot write " << path;
        return "";
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

// The script logs one argument per line and then "==", so a call with -i a.mp4 adds "-i", "a.mp4"
// and "==". With a tool given, exec replaces the shell by it, so the caller gets the tool's own
// output and exit status.
std::string makeArgLogger(const std::string& dir, const std::string& name, const std::string& tool,
                          const std::string& log) {
    // "%%" leaves a single "%" for the shell's printf. The paths stand between single quotes in
    // the script, so they must not contain one.
    std::string body = Sprintf("for a in \"$@\"; do printf '%%s\\n' \"$a\" >> '%s'; done\necho == >> '%s'\n", log, log);
    body += tool.empty() ? "exit 0" : Sprintf("exec '%s' \"$@\"", tool);
    return makeScript(dir, name, body);
}

std::vector<std::vector<std::string>> readArgLog(const std::string& log) {
    std::vector<std::vector<std::string>> calls;
    // A log that cannot be read gives no calls, which is also how a script that never ran appears.
    auto text = readFile(log);
    if (!text) return calls;
    std::vector<std::string> cur;
    for (auto& line : split(*text, "\n")) {
        if (line == "==") {
            // A call without arguments is kept as an empty list: "-i", "a.mp4", "==", "==" reads
            // as two calls, the second empty.
            calls.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(line);
        }
    }
    return calls;  // what follows the last "==" is the empty end of the file
}

}  // namespace studio
