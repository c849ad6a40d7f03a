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
#include "scenes/late/water.h"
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
bool read_positions = true;  // the trace asks the music where it is every frame

// The water of every frame, as one number (the icon's corner left out), and the clock it was
// drawn at.
std::vector<std::uint64_t> water_sums;
std::vector<std::uint32_t> frame_times;

std::uint64_t water_sum(const std::uint16_t* frame)
{
    std::uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (y < 3 || y >= 15 || x < 306 || x >= 316) h = (h ^ frame[y * 320 + x]) * 1099511628211ull;
    return h;
}

void trace(const std::uint16_t* frame)
{
    water_sums.push_back(water_sum(frame));
    frame_times.push_back(timeGetTime());
    if (!read_positions) {
        if (water_sums.size() >= 400) s_keys[vk_escape] = 1;
        return;
    }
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
        icon_.assign(20 * 12, 0);
        icon_[5] = 1;
        picture_.resize(384 * 328);
        map_.resize(256 * 512);
        for (std::size_t i = 0; i < picture_.size(); ++i) picture_[i] = static_cast<std::uint8_t>(i);
        // Heights 0..127 scattered, so every set of offsets draws its own water.
        for (std::size_t i = 0; i < map_.size(); ++i) map_[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 25 & 127);
        write(dir_ / "watimage.gif", gif_encode(384, 328, picture_, palette));
        write(dir_ / "watermap.gif", gif_encode(256, 512, map_, palette));
        std::array<std::uint8_t, 768> palette6{};
        for (std::size_t i = 0; i < 768; ++i) palette6[i] = static_cast<std::uint8_t>(palette[i] >> 2);
        shade_.resize(64 * 256);
        shade_table_build(palette6.data(), shade_.data());
        write(dir_ / "rr.gif", gif_encode(20, 12, icon_, palette));
        // Two orders of 64 rows, one tick a row: 2.56 s.
        write(dir_ / "hidden.mo3", tiny_module(2, 64, 1));
        out_ = dir_ / "out.raw";
        // Every run starts from a clean show: no key down, no trace, real time.
        s_keys[vk_escape] = 0;
        positions.clear();
        water_sums.clear();
        frame_times.clear();
        frames_after_restart = -1;
        read_positions = true;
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
    // The water the show should draw at e milliseconds of water time.
    std::uint64_t water_at(float e) const
    {
        const water_offsets o = water_offsets_at(e);
        std::vector<std::uint16_t> frame(320 * 200);
        water_frame({picture_.data(), map_.data(), shade_.data()}, o.o1, o.o2, o.o3, o.o4, frame.data());
        return water_sum(frame.data());
    }

    scratch_directory scratch_{"tavelune-hidden"};
    fs::path out_;
    std::vector<std::uint8_t> picture_, map_, icon_;
    std::vector<std::uint16_t> shade_;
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

    if (GetParam().virtual_device) {
        // On the fixed clock every frame is 10 ms: the frame after the restart draws the water
        // 10 ms into the new start. The restart frame itself still follows the music back: its
        // water time is corrected with order 0 and a row five before the one it read (the row
        // last set, or one more where the music played on), not left at the clock's.
        const std::uint64_t restarted = water_at(10.0f);
        std::size_t f = start;
        while (f + 1 < water_sums.size() && water_sums[f + 1] != restarted) ++f;
        ASSERT_LT(f + 1, water_sums.size()) << "no frame drew the water 10 ms after the restart";
        ASSERT_EQ(positions[f - 1] & 0xFFFF, 0u);
        const int last_row = static_cast<int>(positions[f - 1] >> 16);
        const auto e = static_cast<float>(frame_times[f] - frame_times[0]);
        EXPECT_NE(water_sums[f], water_at(e)) << "the restart frame drew the water at the clock's time";
        EXPECT_TRUE(water_sums[f] == water_at(rewind_time(e, 0, last_row - 5)) ||
                    water_sums[f] == water_at(rewind_time(e, 0, last_row + 1 - 5)))
            << "restart frame " << f << ", row set before it " << last_row;
    }

    if (!GetParam().virtual_device) {
        std::ifstream f(out_, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
        long loud = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            loud += std::abs(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) | bytes[i + 1] << 8)) > 1000;
        EXPECT_GT(loud, 44100) << "the module was heard";
    }
}

TEST_P(HiddenRun, TheMusicEndsAndStartsAgainWithNobodyAskingWhereItIs)
{
    // Only the rewind reads the music's position. The virtual device must still play the module
    // on with the clock, so that it ends (2.56 s, frame 256) and the show winds it back and
    // starts it again, as a real device does by itself.
    if (!GetParam().virtual_device) GTEST_SKIP() << "a real device plays on by itself";
    h_init(heap_reserved_size);
    v_set_headless(true);
    for (auto& b : v_buffers) b = static_cast<std::uint16_t*>(h_alloc(128000, 2));
    v_buffer_size = 128000;
    s_windows_init("-ripple");
    audio_use_virtual_device(true);
    clock_use_fixed_step(100);
    read_positions = false;
    v_set_present_hook(trace);
    hidden_part();
    v_set_present_hook(nullptr);
    BASS_Free();

    ASSERT_EQ(sound_off, 0);
    // Until the music's end the water follows the clock; then it winds back, and the frame
    // after the restart draws it 10 ms into the new start, as the show's first frames did.
    ASSERT_GT(water_sums.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(water_sums[i], water_at(static_cast<float>(frame_times[i] - frame_times[0]))) << "frame " << i;
    const std::uint64_t restarted = water_at(10.0f);
    std::size_t f = 256;
    while (f < water_sums.size() && water_sums[f] != restarted) ++f;
    EXPECT_LT(f, water_sums.size()) << "the music never ended, so the show never started it again";
}

INSTANTIATE_TEST_SUITE_P(Devices, HiddenRun,
                         ::testing::Values(run_mode{"virtual", true}, run_mode{"disk", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
