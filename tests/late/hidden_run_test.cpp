// The hidden show run in-process on small files of its own: the module plays, and when it ends
// it is wound back five rows a frame, then starts again from order 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <vector>

#include "frame/clock.h"
#include "frame/scenes.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/late/hidden.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/tiny_module.h"
#include "tools/velmora/writers/gif_write.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint32_t> positions;
int frames_after_restart = -1;
bool paced = false;  // real time: frames at a display's pace, not thousands a second

void trace(const std::uint16_t*)
{
    const std::uint32_t pos = BASS_ChannelGetPosition(hidden_music_handle());
    if (!positions.empty() && frames_after_restart < 0 && (pos & 0xFFFF) == 0 && (pos >> 16) < 2 &&
        (positions.back() & 0xFFFF) == 0 && (positions.back() >> 16) <= 5 && positions.size() > 10)
        frames_after_restart = 0;
    positions.push_back(pos);
    if (frames_after_restart >= 0 && ++frames_after_restart > 40) s_keys[vk_escape] = 1;
    if (positions.size() > 5000) s_keys[vk_escape] = 1;  // never hang the test
    if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

int step(std::uint32_t p) { return static_cast<int>(p & 0xFFFF) * 64 + static_cast<int>(p >> 16); }

struct run_mode {
    const char* name;
    bool virtual_device;
};

class HiddenRun : public ::testing::TestWithParam<run_mode> {
protected:
    void SetUp() override
    {
        const fs::path& dir_ = scratch_.path();
        std::array<std::uint8_t, 768> palette{};
        for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i);
        std::vector<std::uint8_t> picture(384 * 328), map(256 * 512), icon(20 * 12, 0);
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i);
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i % 7);
        icon[5] = 1;
        write(dir_ / "watimage.gif", gif_encode(384, 328, picture, palette));
        write(dir_ / "watermap.gif", gif_encode(256, 512, map, palette));
        write(dir_ / "rr.gif", gif_encode(20, 12, icon, palette));
        // Two orders of 64 rows, one tick a row: 2.56 s.
        write(dir_ / "hidden.mo3", tiny_module(2, 64, 1));
        out_ = dir_ / "out.raw";
        // Every run starts from a clean show: no key down, no trace, real time.
        s_keys[vk_escape] = 0;
        positions.clear();
        frames_after_restart = -1;
        clock_use_fixed_step(0);
        if (!GetParam().virtual_device) {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
        }
    }
    void TearDown() override
    {
        s_keys[vk_escape] = 0;
        clock_use_fixed_step(0);
        h_done();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    scratch_directory scratch_{"tavelune-hidden"};
    fs::path out_;
};

TEST_P(HiddenRun, ModuleEndsRewindsFiveRowsAFrameAndRestarts)
{
    h_init(heap_reserved_size);
    v_set_headless(true);
    for (auto& b : v_buffers) b = static_cast<std::uint16_t*>(h_alloc(128000, 2));
    v_buffer_size = 128000;
    s_windows_init("-ripple");
    audio_use_virtual_device(GetParam().virtual_device);
    // The virtual device runs on a fixed step of 10 ms a frame; the disk device in real time.
    if (GetParam().virtual_device) clock_use_fixed_step(100);
    paced = !GetParam().virtual_device;
    v_set_present_hook(trace);

    hidden_part();
    v_set_present_hook(nullptr);
    BASS_Free();

    ASSERT_EQ(sound_off, 0);
    ASSERT_GT(positions.size(), 50u);
    // Find the first step backwards: the start of the rewind.
    std::size_t start = 0;
    for (std::size_t i = 1; i < positions.size() && !start; ++i)
        if (step(positions[i]) < step(positions[i - 1])) start = i;
    ASSERT_GT(start, 0u) << "the music never went back";
    EXPECT_GE(step(positions[start - 1]), 64 + 50) << "the rewind starts at the end of the music";
    // While it winds back each frame is five rows earlier than the one before (less the little
    // the music plays on between two frames; on a real device a read may also land a row before
    // the row just set, as the device renders ahead).
    const int most = GetParam().virtual_device ? 5 : 6;
    int back_steps = 0;
    for (std::size_t i = start; i < positions.size() && step(positions[i]) > 5; ++i) {
        const int d = step(positions[i - 1]) - step(positions[i]);
        if (d > 0) {
            EXPECT_LE(d, most) << "frame " << i;
            // How far the music plays on between two frames depends on the machine's load in
            // real time; the fixed clock pins it.
            if (GetParam().virtual_device) {
                EXPECT_GE(d, 3) << "frame " << i;
            }
            ++back_steps;
        }
    }
    EXPECT_GE(back_steps, 20) << "rewound through both orders";
    EXPECT_GE(frames_after_restart, 0) << "started again from order 0";
    // After the restart the music moves forward again.
    EXPECT_GT(step(positions.back()), step(positions[positions.size() - 30]));

    if (!GetParam().virtual_device) {
        std::ifstream f(out_, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
        long loud = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            loud += std::abs(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) | bytes[i + 1] << 8)) > 1000;
        EXPECT_GT(loud, 44100) << "the module was heard";
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, HiddenRun,
                         ::testing::Values(run_mode{"virtual", true}, run_mode{"disk", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
