#pragma once
// Media made at test time with the real ffmpeg (never committed files).
// Each maker writes into dir and returns the file's path; on failure it
// records a test failure with ffmpeg's last lines and returns "".
#include <string>
#include <vector>

namespace studio {

// ffmpeg and ffprobe on the search path ("" when missing).
std::string testFFmpeg();
std::string testFFprobe();
// Runs the test ffmpeg with args (after "-v error -y"); false (and a test failure) when it fails.
bool runTestFFmpeg(const std::vector<std::string>& args);

struct TestVideoOpts {
    int fps = 25;
    bool audio = false;     // a sine tone as well
    std::string name = "";  // file name; default "video-WxH.mp4"
};
// testsrc2 encoded with libx264 (yuv420p), seconds long.
std::string makeTestVideo(const std::string& dir, double seconds, int w, int h, TestVideoOpts opts = {});
// A sine tone; the extension of name chooses the format (.wav, .mp3, .m4a ...).
std::string makeTestTone(const std::string& dir, double seconds, int hz = 440, const std::string& name = "tono.wav");
// A stream copy of video whose display is turned by degrees (display matrix).
std::string makeRotatedCopy(const std::string& video, const std::string& dir, int degrees);
// An mp3 tone with a PNG cover picture attached.
std::string makeMp3WithCover(const std::string& dir, double seconds);
// One testsrc2 frame as a PNG.
std::string makeTestPNG(const std::string& dir, int w, int h, const std::string& name = "imagen.png");
// Two shots of secondsEach: testsrc2, then a flat blue picture (one cut at secondsEach).
std::string makeTwoShotVideo(const std::string& dir, double secondsEach, int w, int h);

// A shell script dir/name that appends its arguments (one per line, then a
// line "==") to log and then runs tool with them (exec); with tool empty it
// only records and exits 0.
std::string makeArgLogger(const std::string& dir, const std::string& name, const std::string& tool,
                          const std::string& log);
// The recorded calls of an argument logger, each a list of arguments.
std::vector<std::vector<std::string>> readArgLog(const std::string& log);

// An executable shell script dir/name with the given body (after "#!/bin/sh").
std::string makeScript(const std::string& dir, const std::string& name, const std::string& body);

}  // namespace studio
