// The audio layer through SDL's disk driver (what was played lands in a file) and through the
// virtual device of headless runs.
#include <gtest/gtest.h>

#include <SDL.h>
#include <libopenmpt/libopenmpt.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/timer.h"
#include "tests/support/tiny_module.h"
#include "tools/velmora/audio/mp3_encode.h"

namespace fs = std::filesystem;

namespace {

fs::path temp_file(const std::string& name)
{
    return fs::temp_directory_path() / ("tavelune-audio-" + std::to_string(::getpid()) + "-" + name);
}

std::vector<std::int16_t> read_pcm(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// Sends output to a file instead of a sound card for the length of a test.
class DiskAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_ = temp_file("out.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
        audio_use_virtual_device(false);
        clock_use_fixed_step(0);
    }
    void TearDown() override
    {
        BASS_Free();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        fs::remove(out_);
    }
    fs::path out_;
};

// A 441 Hz tone, the left channel louder than the right.
std::vector<std::int16_t> tone(double seconds)
{
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double s = std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / 44100.0);
        pcm[i * 2] = static_cast<std::int16_t>(s * 16000);
        pcm[i * 2 + 1] = static_cast<std::int16_t>(s * 8000);
    }
    return pcm;
}

TEST_F(DiskAudio, Mp3StreamPlaysWithPositionInDecodedBytes)
{
    const auto mp3 = temp_file("tone.mp3");
    {
        const auto bytes = mp3_encode_stereo(tone(1.5), 44100, 192);
        std::ofstream(mp3, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(BASS_Init(-1, 44100, 0, nullptr), 1);
    const audio_handle stream = BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, stream_decode_flag);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(BASS_StreamCreateFile(0, "/nonexistent/none.mp3", 0, 0, 0), 0u);
    const audio_handle again = BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, stream_decode_flag);
    ASSERT_EQ(again, stream);

    std::uint32_t rate = 0;
    ASSERT_EQ(BASS_ChannelGetAttributes(stream, &rate, nullptr, nullptr), 1);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(BASS_ChannelGetFlags(stream), 0u);  // 16-bit stereo
    const std::uint32_t length = BASS_StreamGetLength(stream);
    // The encoder adds at most a couple of frames of delay and padding.
    EXPECT_GE(length, 66150u * 4);
    EXPECT_LE(length, (66150u + 3 * 1152) * 4);
    EXPECT_EQ(length % 4, 0u);

    EXPECT_EQ(BASS_ChannelGetPosition(stream), 0u);
    ASSERT_EQ(BASS_Start(), 1);
    ASSERT_EQ(BASS_StreamPlay(stream, 0, 0), 1);
    // The clock follows real time: it never runs ahead of it (by more than the device buffer
    // being played), and it reaches the end. How far it falls behind depends on how busy the
    // machine keeps the audio thread, so that is only bounded by the loop's patience.
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t last = 0;
    double most_ahead = -1, end_seconds = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        const std::uint32_t pos = BASS_ChannelGetPosition(stream);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_GE(pos, last);
        ASSERT_EQ(pos % 4, 0u);
        last = pos;
        most_ahead = std::max(most_ahead, pos / 176400.0 - elapsed);
        end_seconds = elapsed;
        if (pos == length) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(last, length) << "the position stops at the stream's end";
    EXPECT_LT(most_ahead, 0.05) << "the clock never runs ahead of real time";
    EXPECT_GT(end_seconds, length / 176400.0 - 0.05) << "nor reaches the end sooner";
    BASS_Stop();
    BASS_Free();

    // What was played: the tone, loud on the left and half as loud on the right.
    const auto played = read_pcm(out_);
    ASSERT_GT(played.size(), 44100u * 2);
    double left = 0, right = 0;
    int crossings = 0, loud_frames = 0;
    // A sample counts where it or the one a quarter period earlier is loud (one of them is near
    // a peak), so zero crossings inside the tone are counted and the silence around it is not.
    for (std::size_t i = 50; i + 1 < played.size(); i += 2) {
        if (std::abs(played[i]) < 2000 && std::abs(played[i - 50]) < 2000) continue;
        ++loud_frames;
        left += std::abs(played[i]);
        right += std::abs(played[i + 1]);
        if ((played[i] >= 0) != (played[i - 2] >= 0)) ++crossings;
    }
    ASSERT_GT(loud_frames, 44100);
    EXPECT_NEAR(right / left, 0.5, 0.05);
    const double frequency = crossings / 2.0 / (loud_frames / 44100.0);
    EXPECT_NEAR(frequency, 441.0, 20.0);
    fs::remove(mp3);
}

// A real device held to a fixed-step clock stays silent while positions follow the clock; let go,
// it plays the stream on from the sample the clock reached, and the position goes on from there.
TEST_F(DiskAudio, HeldToTheClockThenPlaysOnFromWhereTheClockGot)
{
    // A tone that grows louder with time, so what is heard first tells where playing began.
    const double seconds = 1.5;
    auto pcm = tone(seconds);
    const auto loudness = [&](double t) { return 1000.0 + 20000.0 * t / seconds; };
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double s = std::sin(2 * M_PI * 441.0 * t);
        pcm[i * 2] = pcm[i * 2 + 1] = static_cast<std::int16_t>(s * loudness(t));
    }
    const auto mp3 = temp_file("ramp.mp3");
    {
        const auto bytes = mp3_encode_stereo(pcm, 44100, 192);
        std::ofstream(mp3, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(BASS_Init(-1, 44100, 0, nullptr), 1);
    const audio_handle stream = BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, stream_decode_flag);
    ASSERT_NE(stream, 0u);

    clock_hold_fixed_step(50);
    audio_hold_to_clock(true);
    ASSERT_EQ(BASS_Start(), 1);
    ASSERT_EQ(BASS_StreamPlay(stream, 0, 0), 1);
    for (int frame = 0; frame < 25; ++frame) {
        EXPECT_EQ(BASS_ChannelGetPosition(stream), static_cast<std::uint32_t>(frame) * 882 * 4);
        clock_frame_presented();
        audio_clock_moved();
    }
    // Half a second of the clock went by in no time; the device must not have played any of it.
    // From the moment it is let go the position runs on from there, never faster than real time
    // (bounded by the time measured around the reads, which a busy machine may stretch).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto let_go = std::chrono::steady_clock::now();
    audio_hold_to_clock(false);
    clock_resume_real_time();
    const std::uint32_t resumed = BASS_ChannelGetPosition(stream);
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - let_go).count(); };
    EXPECT_GE(resumed, 22050u * 4) << "no step back";
    EXPECT_LE((resumed - 22050.0 * 4) / 176400.0, since() + 0.05) << "no jump ahead";
    std::uint32_t later = resumed;
    for (int i = 0; i < 300 && later < resumed + 17640; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        later = BASS_ChannelGetPosition(stream);
    }
    EXPECT_GE(later, resumed + 17640) << "then it plays on";
    EXPECT_LE((later - 22050.0 * 4) / 176400.0, since() + 0.05) << "in real time";
    BASS_Stop();
    BASS_Free();
    clock_use_fixed_step(0);

    const auto played = read_pcm(out_);
    std::size_t first = 0;
    while (first < played.size() && std::abs(played[first]) < 300) first += 2;
    ASSERT_LT(first + 882, played.size()) << "the stream was heard";
    int peak = 0;
    for (std::size_t i = first; i < first + 882; i += 2) peak = std::max(peak, std::abs(int{played[i]}));
    EXPECT_NEAR(peak, loudness(0.5), loudness(0.5) * 0.15) << "heard from half a second in, not from the start";
    fs::remove(mp3);
}

std::atomic<int> end_syncs{0};
std::atomic<bool> sync_on_other_thread{false};
std::thread::id test_thread;
void on_end(audio_handle, audio_handle, std::uint32_t, void*)
{
    ++end_syncs;
    sync_on_other_thread = std::this_thread::get_id() != test_thread;
}

TEST_F(DiskAudio, ModulePlaysReportsOrderAndRowAndSyncsOnceAtItsEnd)
{
    const auto module = tiny_module(2, 8);  // 16 rows of 60 ms
    ASSERT_EQ(BASS_Init(-1, 44100, 0, nullptr), 1);
    const std::uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_EQ(BASS_MusicLoad(1, junk, 0, sizeof junk, 0), 0u);
    const audio_handle music = BASS_MusicLoad(1, module.data(), 0, static_cast<std::uint32_t>(module.size()), music_flag_ramp);
    ASSERT_NE(music, 0u);
    EXPECT_EQ(BASS_MusicSetPositionScaler(music, 1), 1);
    end_syncs = 0;
    test_thread = std::this_thread::get_id();
    const audio_handle sync = BASS_ChannelSetSync(music, sync_end, 0, on_end, nullptr);
    ASSERT_NE(sync, 0u);
    ASSERT_EQ(BASS_Start(), 1);
    ASSERT_EQ(BASS_MusicPlay(music), 1);

    std::uint32_t last_step = 0;
    bool saw_order1 = false;
    const auto start = std::chrono::steady_clock::now();
    while (end_syncs == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        const std::uint32_t pos = BASS_ChannelGetPosition(music);
        const std::uint32_t order = pos & 0xFFFF, row = pos >> 16;
        ASSERT_LT(order, 2u);
        ASSERT_LT(row, 8u);
        if (order == 1) saw_order1 = true;
        ASSERT_GE(order * 8 + row, last_step) << "the position only moves forward";
        last_step = order * 8 + row;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(saw_order1);
    ASSERT_EQ(end_syncs, 1);
    EXPECT_TRUE(sync_on_other_thread) << "the end sync runs on the audio thread";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(end_syncs, 1) << "once per end, not once per buffer";

    // Set a position after the end: the music goes on from there and ends again.
    ASSERT_EQ(BASS_ChannelSetPosition(music, 1u | 4u << 16), 1);
    const std::uint32_t resumed = BASS_ChannelGetPosition(music);
    EXPECT_EQ(resumed & 0xFFFF, 1u);
    EXPECT_GE(resumed >> 16, 4u);
    const auto again = std::chrono::steady_clock::now();
    while (end_syncs < 2 && std::chrono::steady_clock::now() - again < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(end_syncs, 2);

    // Restart from the beginning.
    ASSERT_EQ(BASS_MusicPlayEx(music, 0, 1, 1), 1);
    EXPECT_EQ(BASS_ChannelGetPosition(music) & 0xFFFF, 0u);
    EXPECT_EQ(BASS_ChannelRemoveSync(music, sync), 1);
    EXPECT_EQ(BASS_ChannelRemoveSync(music, sync), 0);
    BASS_Stop();
    EXPECT_EQ(BASS_MusicFree(music), 1);
    BASS_Free();

    const auto played = read_pcm(out_);
    long loud = 0;
    for (auto s : played) loud += std::abs(s) > 500;
    // Beyond the first 16 rows: the four rows after the reposition played too.
    EXPECT_GT(loud / 2, static_cast<long>(44100 * 0.06 * 17)) << "heard the module and its continuation";
}

// Plays `module` on the virtual device under a 50 frames a second fixed step, counting end syncs.
audio_handle play_virtual_module(const std::vector<std::uint8_t>& module)
{
    audio_use_virtual_device(true);
    clock_use_fixed_step(50);
    EXPECT_EQ(BASS_Init(-1, 44100, 0, nullptr), 1);
    const audio_handle music = BASS_MusicLoad(1, module.data(), 0, static_cast<std::uint32_t>(module.size()), 1);
    end_syncs = 0;
    BASS_ChannelSetSync(music, sync_end, 0, on_end, nullptr);
    BASS_Start();
    BASS_MusicPlay(music);
    return music;
}

TEST(VirtualAudio, PositionsFollowTheFixedClockTheSameInEveryRun)
{
    auto run = [] {
        std::vector<std::uint32_t> positions;
        const audio_handle music = play_virtual_module(tiny_module(2, 8));
        for (int frame = 0; frame < 60; ++frame) {
            positions.push_back(BASS_ChannelGetPosition(music));
            clock_frame_presented();
        }
        EXPECT_EQ(end_syncs, 1);
        BASS_Free();
        clock_use_fixed_step(0);
        audio_use_virtual_device(false);
        return positions;
    };
    const auto a = run();
    EXPECT_EQ(a, run());
    // 20 ms per frame, 60 ms per row: row 3 of order 0 by frame 10.
    EXPECT_EQ(a[10], 0u | 3u << 16);
}

TEST(VirtualAudio, ModuleEndsOnTheFrameTheClockPassesItWithNobodyAsking)
{
    const auto module = tiny_module(2, 8);
    play_virtual_module(module);
    int ended_at = -1;
    for (int frame = 1; frame <= 60 && ended_at < 0; ++frame) {
        clock_frame_presented();
        audio_clock_moved();
        if (end_syncs) ended_at = frame;
    }
    // The module as libopenmpt plays it once: the end comes on the frame whose clock step
    // reaches past its last sample.
    openmpt_module* probe = openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent,
                                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    openmpt_module_set_repeat_count(probe, 0);
    std::vector<std::int16_t> scratch(882 * 2);
    std::size_t length = 0;
    for (std::size_t got = 882; got == 882;) length += got = openmpt_module_read_interleaved_stereo(probe, 44100, 882, scratch.data());
    openmpt_module_destroy(probe);
    EXPECT_EQ(ended_at, static_cast<int>(length / 882) + 1) << length;
    BASS_Free();
    clock_use_fixed_step(0);
    audio_use_virtual_device(false);
}

}  // namespace
