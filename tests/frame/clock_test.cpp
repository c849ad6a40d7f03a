// The music clock: bytes_per_second comes from the soundtrack's own rate and channels, whatever
// rate the device is opened with, and the clock in seconds follows from it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "frame/clock.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "tests/support/scratch_directory.h"
#include "tools/velmora/audio/mp3_encode.h"

namespace {

// Half a second of a quiet tone, `channels` samples a frame, then silence: the show refuses a
// soundtrack shorter than its timeline (silence costs the encoder next to nothing).
void write_soundtrack(int channels, int rate)
{
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(rate) * 257 * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < static_cast<std::size_t>(rate / 2 * channels); ++i)
        pcm[i] = static_cast<std::int16_t>(3000 * std::sin(static_cast<double>(i / channels) * 0.05));
    const auto bytes = mp3_encode(pcm, channels, rate, 64);
    std::ofstream("tavelune.mp3", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(MusicClock, BytesPerSecondAreTheStreamsOwnRateTimesChannelsTimesTwo)
{
    struct stream_case {
        int channels, rate;
        const char* options;  // the device's rate: not the stream's
        float bytes_per_second;
    };
    const stream_case cases[] = {
        {2, 44100, "", 176400.0f},   {1, 44100, "", 88200.0f},        {2, 22050, "", 88200.0f},
        {1, 22050, "-f22", 44100.0f}, {2, 44100, "-f11", 176400.0f},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate) + " Hz " + c.options);
        scratch_directory dir("tavelune-clock");
        write_soundtrack(c.channels, c.rate);
        s_windows_init(c.options);
        audio_use_virtual_device(true);
        clock_use_fixed_step(50);
        sound_off = 0;
        music_setup();
        ASSERT_EQ(sound_off, 0);
        EXPECT_EQ(bytes_per_second, c.bytes_per_second);
        // Played for 20 frames of the fixed step: 0.4 s on the clock, for every kind of stream.
        timeline_start();
        for (int frame = 0; frame < 20; ++frame) clock_frame_presented();
        EXPECT_FLOAT_EQ(demo_time(), 0.4f);
        EXPECT_EQ(demo_ms(), 400u);
        music_shutdown();
        clock_use_fixed_step(0);
        audio_use_virtual_device(false);
    }
}

}  // namespace
