// The show as a whole, run headless on the fixed-step clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> read_bytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

unsigned be32(const std::vector<unsigned char>& b, std::size_t at)
{
    return unsigned(b[at]) << 24 | unsigned(b[at + 1]) << 16 | unsigned(b[at + 2]) << 8 | b[at + 3];
}

class ShowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp_ = fs::temp_directory_path() / ("tavelune-run-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(tmp_);
    }
    void TearDown() override { fs::remove_all(tmp_); }
    std::string show() const { return "./tavelune"; }
    fs::path tmp_;
};

TEST_F(ShowRun, WholeTimelineHeadlessEndsByItselfWithStatusZero)
{
    const auto r = run_program(show() + " -headless -fps 30 -shot 255.9 " + (tmp_ / "end.png").string(), build_dir());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(tmp_ / "end.png")) << "the last scene ran to its end";
}

TEST_F(ShowRun, EscapeEndsTheShowInTheStartScene)
{
    const auto late = tmp_ / "late.png";
    const auto r = run_program(show() + " -headless -fps 30 -escat 2 -shot 4 " + late.string(), build_dir());
    EXPECT_FALSE(fs::exists(late)) << "no frame after ESC at 2 s";
    // The shot asked for was not taken: the run says so and fails.
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("tavelune: -shot 4 " + late.string() + ": not taken, the show ended at 2.000 s"),
              std::string::npos)
        << r.output;
}

// A shot that cannot be written gives the system's reason and stops the run, which fails; the
// shots after it are named as not taken.
TEST_F(ShowRun, AShotThatCannotBeWrittenStopsTheRunWithTheReason)
{
    const auto nowhere = tmp_ / "no such directory" / "a.png", later = tmp_ / "later.png";
    const auto r = run_program(
        show() + " -headless -fps 30 -shot 0.5 '" + nowhere.string() + "' -shot 3 " + later.string(), build_dir());
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("tavelune: -shot: cannot write " + nowhere.string() + ": No such file or directory"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(later)) << "the run stopped at the failed shot";
    EXPECT_NE(r.output.find("-shot 3 " + later.string() + ": not taken, the show ended at 0.5"), std::string::npos)
        << r.output;
}

TEST_F(ShowRun, ShotIsA320By200Png)
{
    const auto shot = tmp_ / "ten.png";
    const auto r = run_program(show() + " -headless -fps 30 -escat 10.5 -shot 10 " + shot.string(), build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto png = read_bytes(shot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(be32(png, 16), 320u);
    EXPECT_EQ(be32(png, 20), 200u);
}

TEST_F(ShowRun, FixedStepRunsAreIdenticalFrameForFrame)
{
    const auto a = tmp_ / "a.png", b = tmp_ / "b.png";
    ASSERT_EQ(run_program(show() + " -headless -fps 25 -escat 7.1 -shot 7 " + a.string(), build_dir()).exit_code, 0);
    ASSERT_EQ(run_program(show() + " -headless -fps 25 -escat 7.1 -shot 7 " + b.string(), build_dir()).exit_code, 0);
    EXPECT_EQ(read_bytes(a), read_bytes(b));
}

TEST_F(ShowRun, BenchPrintsOneLinePerSceneThenTheLoadTimeThenTheWholeRun)
{
    const auto r = run_program(show() + " -bench -fps 10", build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    int scene_lines = 0;
    bool load_line = false;
    std::string last;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) last = line;
        if (line.rfind("load\t", 0) == 0) load_line = true;
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::count(line.begin(), line.end(), '\t') == 4)
            ++scene_lines;
    }
    EXPECT_EQ(scene_lines, 14) << r.output;
    EXPECT_TRUE(load_line) << r.output;
    // The whole run's seconds and its speed against the 256 s of show it covered.
    double seconds = 0, ratio = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "whole\t%lf\t%lfx real time", &seconds, &ratio), 2) << last;
    EXPECT_GT(seconds, 0.0);
    // The product is the show time of the last frame, within a step and the printed digits.
    EXPECT_NEAR(ratio * seconds, 256.0, 0.1 + 0.05 * seconds + 0.0005 * ratio) << last;
}

// The frames -bench gives each scene, in timeline order.
std::vector<int> scene_frames(const std::string& bench_output)
{
    std::vector<int> frames;
    std::istringstream lines(bench_output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number, name, count;
        if (std::getline(fields, number, '\t') && std::getline(fields, name, '\t') && std::getline(fields, count, '\t') &&
            !number.empty() && std::isdigit(static_cast<unsigned char>(number[0])))
            frames.push_back(std::stoi(count));
    }
    return frames;
}

// On the fixed step of 10 frames a second each scene runs until its clock reaches the scene's end
// time, and the show ends at 256 s. The music clock compares bytes played (17,640 a frame) with
// 176,400 bytes a second times the end time as a float; the timer clock of -nosound compares whole
// milliseconds (100 a frame) with the end time in milliseconds.
TEST_F(ShowRun, EveryScenesFramesFollowItsEndTimeOnBothClocks)
{
    constexpr float ends[] = {5.0f,   31.0f,  57.0f,  88.4f,  100.0f, 129.0f, 152.2f,
                              158.3f, 165.0f, 178.0f, 200.0f, 204.0f, 242.0f, 256.0f};
    constexpr int end_ms[] = {5000,   31000,  57000,  88400,  100000, 129000, 152200,
                              158300, 165000, 178000, 200000, 204000, 242000, 256000};
    std::vector<int> music, timer;
    int music_first = 0, timer_first = 0;
    for (std::size_t i = 0; i < std::size(ends); ++i) {
        // The first frame whose clock has reached the end time belongs to the next scene.
        int k = 0;
        while (k * 17640.0 < 176400.0 * static_cast<double>(ends[i])) ++k;
        music.push_back(k - music_first);
        music_first = k;
        timer.push_back((end_ms[i] + 99) / 100 - timer_first);
        timer_first = (end_ms[i] + 99) / 100;
    }
    // Scene 13's sub-scenes read the clock once a frame and stop after the frame that reached
    // their end, so on both clocks the frame at 242.0 s is still theirs.
    for (auto* frames : {&music, &timer}) {
        (*frames)[12] += 1;
        (*frames)[13] -= 1;
    }
    const auto with_music = run_program(show() + " -bench -fps 10", build_dir());
    ASSERT_EQ(with_music.exit_code, 0) << with_music.output;
    EXPECT_EQ(scene_frames(with_music.output), music) << with_music.output;
    const auto on_timer = run_program(show() + " -bench -fps 10 -nosound", build_dir());
    ASSERT_EQ(on_timer.exit_code, 0) << on_timer.output;
    EXPECT_EQ(scene_frames(on_timer.output), timer) << on_timer.output;
    // 88.4 as a float lies a little above 88.4, 158.3 too: there the music clock ends the scene one
    // frame later than the timer.
    EXPECT_NE(music, timer);
}

TEST_F(ShowRun, MissingSoundtrackIsFatalButNosoundNeedsNone)
{
    fs::copy_file(fs::path(build_dir()) / "tavelune", tmp_ / "tavelune");
    const auto r = run_program("./tavelune -headless -fps 30", tmp_.string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("velmora system panic: could not load tavelune.mp3"), std::string::npos) << r.output;

    const auto quiet = run_program("./tavelune -headless -fps 30 -nosound -escat 1", tmp_.string());
    EXPECT_EQ(quiet.exit_code, 0) << quiet.output;
}

TEST_F(ShowRun, HelpAndBadOptions)
{
    auto r = run_program(show() + " -help", build_dir());
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"-headless", "-scale N", "-start T", "-nowait", "Alt+Enter"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    r = run_program(show() + " -fps nope", build_dir());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.output.find("-fps: \"nope\""), std::string::npos) << r.output;
}

TEST_F(ShowRun, NoDisplayWithoutHeadlessIsAClearError)
{
    const auto r = run_program("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + show() + " -nosound -windowed", build_dir());
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("velmora system panic: WinMain: could not create window"), std::string::npos) << r.output;
}

}  // namespace

// The hidden switch plays the water show instead: the water moves, the icon blinks, ESC ends it.
#include "tests/support/png_read.h"

namespace {

TEST_F(ShowRun, HiddenSwitchPlaysTheRipplingWaterWithABlinkingIcon)
{
    const std::string a = (tmp_ / "a.png").string(), b = (tmp_ / "b.png").string(), c = (tmp_ / "c.png").string();
    // Icon halves: the first from 0 to 0.25 s, the second from 0.25 to 0.75 s.
    const auto r = run_program(show() + " -headless -fps 50 -ripple -escat 1.2 -shot 0.1 " + a + " -shot 0.5 " + b +
                                   " -shot 1.1 " + c,
                               build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto one = png_read_rgb(a), two = png_read_rgb(b), three = png_read_rgb(c);
    ASSERT_EQ(one.width, 320);
    ASSERT_EQ(two.width, 320);
    ASSERT_EQ(three.width, 320);
    int water_changed = 0, icon_changed = 0, icon_white = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool in_icon = x >= 306 && x < 316 && y >= 3 && y < 15;
            const bool differ = std::memcmp(one.at(x, y), three.at(x, y), 3) != 0;
            if (!in_icon) water_changed += differ;
            if (in_icon) {
                icon_changed += std::memcmp(one.at(x, y), two.at(x, y), 3) != 0;
                icon_white += one.at(x, y)[0] == 255 && one.at(x, y)[1] == 255 && one.at(x, y)[2] == 255;
            }
        }
    EXPECT_GT(water_changed, 20000) << "the water moves";
    EXPECT_GT(icon_white, 5) << "the icon is drawn in white";
    EXPECT_GT(icon_changed, 5) << "the icon shows its other half half a second later";
}

}  // namespace

#include <array>

#include "tools/velmora/writers/gif_write.h"

namespace {

TEST_F(ShowRun, WaterMapTooShortForTheRendererIsRefused)
{
    // The bare program reads loose files from where it runs.
    fs::copy_file(fs::path(build_dir()) / "bin" / "tavelune", tmp_ / "tavelune");
    fs::copy_file(fs::path(build_dir()) / "data" / "watimage.gif", tmp_ / "watimage.gif");
    fs::copy_file(fs::path(build_dir()) / "data" / "rr.gif", tmp_ / "rr.gif");
    fs::copy_file(fs::path(build_dir()) / "data" / "hidden.mo3", tmp_ / "hidden.mo3");
    std::array<std::uint8_t, 768> palette{};
    const std::vector<std::uint8_t> map(256 * 456, 3);
    const auto gif = gif_encode(256, 456, map, palette);
    std::ofstream(tmp_ / "watermap.gif", std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
    const auto r = run_program("./tavelune -headless -fps 30 -ripple -escat 1", tmp_.string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("velmora system panic: hidden part: watermap.gif is 256x456, not 256 wide with at least 457 rows"),
              std::string::npos)
        << r.output;
}

}  // namespace

namespace {

TEST_F(ShowRun, VideoCaptureHoldsTheFramesAndTheSoundtrack)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto file = tmp_ / "two seconds.mp4";  // a space: the name reaches ffmpeg untouched
    const auto r = run_program(show() + " -video '" + file.string() + "' -fps 10 -escat 2", build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto probe = run_program("ffprobe -v error -show_entries stream=codec_type,width,height:format=duration -of compact '" +
                                       file.string() + "'",
                                   build_dir());
    EXPECT_NE(probe.output.find("codec_type=video|width=960|height=600"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("codec_type=audio"), std::string::npos) << probe.output;
    const auto at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(probe.output.substr(at + 9)), 2.1, 0.2) << probe.output;

    // -scale sets the picture's size in a capture too.
    const auto small = tmp_ / "small.mp4";
    ASSERT_EQ(run_program(show() + " -video " + small.string() + " -scale 1 -fps 10 -escat 0.5", build_dir()).exit_code, 0);
    const auto small_probe =
        run_program("ffprobe -v error -show_entries stream=codec_type,width,height -of compact " + small.string(), build_dir());
    EXPECT_NE(small_probe.output.find("codec_type=video|width=320|height=200"), std::string::npos) << small_probe.output;
}

}  // namespace

// Our options' values are not part of the show's words: a file name holding "/ripple",
// "/nosound" or "/gdi" switches nothing.
namespace {

TEST_F(ShowRun, FileNamesThatHoldTheShowsWordsSwitchNothing)
{
    const auto words = tmp_ / "gdi" / "windowed" / "nosound";
    fs::create_directories(words);
    const auto named = words / "ripple.png", plain = tmp_ / "plain.png";
    auto r = run_program(show() + " -headless -fps 30 -escat 0.3 -shot 0.2 " + named.string(), build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_EQ(run_program(show() + " -headless -fps 30 -escat 0.3 -shot 0.2 " + plain.string(), build_dir()).exit_code, 0);
    EXPECT_EQ(read_bytes(named), read_bytes(plain)) << "the start scene, not the water of the hidden part";

    // Without its soundtrack the show stops: the file name did not turn the sound off.
    fs::copy_file(fs::path(build_dir()) / "tavelune", tmp_ / "tavelune");
    r = run_program("./tavelune -headless -fps 30 -escat 1 -shot 0.5 " + named.string(), tmp_.string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("velmora system panic: could not load tavelune.mp3"), std::string::npos) << r.output;
}

// -start runs the scenes before the start time on the run's own step without showing them, so
// its frames are those of an uninterrupted run, even where a scene feeds each frame on the last.
TEST_F(ShowRun, StartShowsTheFramesOfAnUninterruptedRun)
{
    struct start_case {
        int fps;
        double start, shot;
        const char* words;
    } cases[] = {
        {60, 90.0, 95.0, ""},  // the smoke scene draws every frame over the one before
        {25, 31.5, 33.0, ""},  // the skybox and credits, from a time between two frames
        // The hidden part: its module has ended and is being wound back by then.
        {50, 95.0, 96.5, " -ripple"},
    };
    for (const auto& c : cases) {
        const auto from_start = tmp_ / "start.png", whole = tmp_ / "whole.png";
        const std::string common = std::string(c.words) + " -headless -fps " + std::to_string(c.fps) + " -escat " +
                                   std::to_string(c.shot + 0.1) + " -shot " + std::to_string(c.shot) + " ";
        const auto r = run_program(show() + common + from_start.string() + " -start " + std::to_string(c.start), build_dir());
        ASSERT_EQ(r.exit_code, 0) << r.output;
        ASSERT_EQ(run_program(show() + common + whole.string(), build_dir()).exit_code, 0);
        ASSERT_TRUE(fs::exists(from_start)) << c.start;
        EXPECT_EQ(read_bytes(from_start), read_bytes(whole)) << "start " << c.start << " at " << c.fps << " fps";
    }
}

TEST_F(ShowRun, StartInRealTimeDoesNotWaitForTheEarlierScenes)
{
    // 200 s of show before the start time run unseen at a 60 Hz step, far faster than they play.
    const auto shot = tmp_ / "late.png";
    const auto r = run_program(show() + " -headless -start 200 -shot 200.2 " + shot.string() + " -escat 200.5", build_dir(), 150);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(shot));
}

}  // namespace

namespace {

std::vector<std::int16_t> decode_mono(const fs::path& file, const fs::path& raw)
{
    run_program("ffmpeg -v error -y -i '" + file.string() + "' -f s16le -ac 1 -ar 44100 '" + raw.string() + "'", build_dir());
    const auto bytes = read_bytes(raw);
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

TEST_F(ShowRun, VideoFromAStartTimeCarriesTheSoundtrackFromThere)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto file = tmp_ / "clip.mp4";
    const auto r = run_program(show() + " -video " + file.string() + " -fps 10 -start 3 -escat 5", build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto probe = run_program("ffprobe -v error -show_entries format=duration -of compact " + file.string(), build_dir());
    const auto at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe.output;
    EXPECT_NEAR(std::stod(probe.output.substr(at + 9)), 2.1, 0.2) << "frames from 3 s to 5 s";

    // The clip's sound is the soundtrack from 3 s on: it matches there, sample for sample in
    // time, through the lossy codec.
    const auto clip = decode_mono(file, tmp_ / "clip.raw");
    const auto track = decode_mono(fs::path(build_dir()) / "tavelune.mp3", tmp_ / "track.raw");
    constexpr std::size_t skip = 2000, length = 8192, from = 3 * 44100;
    ASSERT_GT(clip.size(), skip + length);
    ASSERT_GT(track.size(), from + skip + length);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = skip; i < skip + length; ++i) {
        const double a = clip[i], b = track[from + i];
        ab += a * b, aa += a * a, bb += b * b;
    }
    EXPECT_GT(ab / std::sqrt(aa * bb + 1.0), 0.95);
}

}  // namespace

namespace {

struct digest_line {
    unsigned long long frame;
    double time;
    std::string hash;
};

// The digest lines of a run's output, in order; any other line (the loading text) is passed over.
std::vector<digest_line> digest_lines(const std::string& output)
{
    std::vector<digest_line> lines;
    std::istringstream in(output);
    std::string text;
    while (std::getline(in, text)) {
        digest_line d;
        char hash[17] = {};
        if (std::sscanf(text.c_str(), "%llu\t%lf\t%16[0-9a-f]", &d.frame, &d.time, hash) != 3) continue;
        d.hash = hash;
        lines.push_back(d);
    }
    return lines;
}

}  // namespace

TEST_F(ShowRun, DigestIsOneLinePerFrameShownTheSameInEveryRunAndFromAStartTime)
{
    const auto whole = run_program(show() + " -headless -digest -fps 30 -escat 33.5", build_dir());
    ASSERT_EQ(whole.exit_code, 0) << whole.output;
    const auto a = digest_lines(whole.output);
    ASSERT_GT(a.size(), 1000u);
    EXPECT_EQ(a.front().time, 0.0);
    for (std::size_t i = 1; i < a.size(); ++i) {
        ASSERT_EQ(a[i].frame, a[i - 1].frame + 1) << "frames shown are consecutive";
        ASSERT_NEAR(a[i].time, static_cast<double>(i) / 30.0, 1e-5);  // the show time is a float
        ASSERT_EQ(a[i].hash.size(), 16u);
    }
    EXPECT_NE(a[900].hash, a[901].hash) << "the credits move from frame to frame";

    const auto again = digest_lines(run_program(show() + " -headless -digest -fps 30 -escat 33.5", build_dir()).output);
    ASSERT_EQ(again.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(again[i].hash, a[i].hash) << "frame " << a[i].frame;

    // From a start time the lines are those of the whole run from there on, numbers included.
    const auto later = digest_lines(run_program(show() + " -headless -digest -fps 30 -escat 33.5 -start 31.5", build_dir()).output);
    ASSERT_FALSE(later.empty());
    const auto first = std::find_if(a.begin(), a.end(), [](const digest_line& d) { return d.time >= 31.5; });
    ASSERT_EQ(later.size(), static_cast<std::size_t>(a.end() - first));
    for (std::size_t i = 0; i < later.size(); ++i) {
        EXPECT_EQ(later[i].frame, first[i].frame);
        EXPECT_EQ(later[i].hash, first[i].hash) << "frame " << later[i].frame;
    }
}

// The hidden show, run where nobody watches: one pass of its module, then it ends by itself.
#include <libopenmpt/libopenmpt.h>

#include "platform/audio.h"

namespace {

double hidden_module_seconds()
{
    const auto module = read_bytes(fs::path(build_dir()) / "data" / "hidden.mo3");
    return audio_module_seconds(module.data(), module.size());
}

TEST_F(ShowRun, HiddenShowRunsOnePassWhenNobodyWatchesAndBenchesAsOneScene)
{
    const double seconds = hidden_module_seconds();
    ASSERT_GT(seconds, 60.0);
    for (const char* sound : {"", " -nosound"}) {
        const auto r = run_program(show() + " -ripple -bench -fps 10" + sound, build_dir(), 300);
        ASSERT_EQ(r.exit_code, 0) << sound << "\n" << r.output;
        EXPECT_NE(r.output.find("scene\tname\tframes\tms/frame\tframes/s\n"), std::string::npos) << r.output;
        const auto frames = scene_frames(r.output);
        ASSERT_EQ(frames.size(), 1u) << r.output;
        // The pass ends at the frame where the module's end is heard (or its time has passed).
        EXPECT_NEAR(frames[0], seconds * 10.0, 2.0) << sound << "\n" << r.output;
        EXPECT_NE(r.output.find("1\thidden show\t"), std::string::npos) << r.output;
    }
}

// The capture of the hidden show carries its module's sound, from the first frame on.
TEST_F(ShowRun, VideoOfTheHiddenShowCarriesTheModulesSound)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto file = tmp_ / "ripple.mp4";
    const auto r = run_program(show() + " -ripple -video " + file.string() + " -fps 10 -escat 3", build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto probe = run_program(
        "ffprobe -v error -show_entries stream=codec_type:format=duration -of compact " + file.string(), build_dir());
    EXPECT_NE(probe.output.find("codec_type=audio"), std::string::npos) << probe.output;
    const auto at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe.output;
    EXPECT_NEAR(std::stod(probe.output.substr(at + 9)), 3.1, 0.2) << probe.output;

    // The module as libopenmpt plays it from its start, against the clip's sound.
    const auto module = read_bytes(fs::path(build_dir()) / "data" / "hidden.mo3");
    openmpt_module* m = openmpt_module_create_from_memory2(module.data(), module.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    std::vector<std::int16_t> stereo(2 * 3 * 44100);
    openmpt_module_read_interleaved_stereo(m, 44100, stereo.size() / 2, stereo.data());
    openmpt_module_destroy(m);
    const auto clip = decode_mono(file, tmp_ / "clip.raw");
    constexpr std::size_t skip = 4000, length = 16384;
    ASSERT_GT(clip.size(), skip + length);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = skip; i < skip + length; ++i) {
        const double a = clip[i], b = (stereo[2 * i] + stereo[2 * i + 1]) / 2.0;
        ab += a * b, aa += a * a, bb += b * b;
    }
    EXPECT_GT(bb, 0.0) << "the module is heard in its first seconds";
    EXPECT_GT(ab / std::sqrt(aa * bb + 1.0), 0.9);

    // Without sound the capture has none, as the help says.
    const auto quiet = tmp_ / "quiet.mp4";
    ASSERT_EQ(
        run_program(show() + " -ripple -nosound -video " + quiet.string() + " -fps 10 -escat 1", build_dir()).exit_code,
        0);
    const auto quiet_probe =
        run_program("ffprobe -v error -show_entries stream=codec_type -of compact " + quiet.string(), build_dir());
    EXPECT_EQ(quiet_probe.output.find("codec_type=audio"), std::string::npos) << quiet_probe.output;
}

}  // namespace

namespace {

// A capture says how far it got while it runs, as encoders do, but only to a person: on a
// terminal, never into a log.
TEST_F(ShowRun, VideoShowsItsProgressOnlyOnATerminal)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg or script is not installed";
    const std::string capture = show() + " -video " + (tmp_ / "p.mp4").string() + " -fps 10 -scale 1 -escat 2";
    const auto on_terminal = run_program("script -qec '" + capture + "' /dev/null", build_dir());
    ASSERT_EQ(on_terminal.exit_code, 0) << on_terminal.output;
    EXPECT_NE(on_terminal.output.find("tavelune: -video: 2.0 s of show (100%), "), std::string::npos)
        << on_terminal.output;
    const auto logged = run_program(capture, build_dir());
    ASSERT_EQ(logged.exit_code, 0) << logged.output;
    EXPECT_EQ(logged.output.find("-video:"), std::string::npos) << logged.output;
}

}  // namespace
