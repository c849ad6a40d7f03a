// The credits: the script's records, the stretches of an entry, and what each phase draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "frame/loading.h"
#include "pictures/picture.h"
#include "scenes/shared_pictures.h"
#include "scenes/act1/credits.h"
#include "tests/support/pass_tables.h"
#include "tests/support/panic_capture.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh scratch directory holding copies of the three pictures from the
// build's data directory, with the global credits record cleared.
class Credits : public ::testing::Test {
protected:
    void SetUp() override
    {
        pass_tables();
        // work8 is global and outlives each test, so it is allocated only the first time.
        if (!work8) work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        dir_ = std::make_unique<scratch_directory>("credits");
        for (const char* name : {"codeb.gif", "codeo.gif", "coder.gif"})
            fs::copy_file(fs::path(build_dir()) / "data" / name, dir_->path() / name);
        credits = {};
    }
    void TearDown() override { dir_.reset(); }
    // `centres`: the blur picture's centre, then the rays'.
    static void write(int records, const char* centres = "92.7 -3.2 codeo.gif coder.gif 160.9 100")
    {
        std::ofstream f("credits.scr");
        // The first line gives credits.end and credits.out, 51 and 55.
        f << "51 55\n";
        // Record k's six times run from 33 + 6k to 38 + 6k: 33..38, 39..44 and 45..50 for three
        // records, which is why record 2's last time is 50.
        for (int k = 0; k < records; ++k)
            f << "codeb.gif " << centres << " " << 33 + 6 * k << " " << 34 + 6 * k << " " << 35 + 6 * k << " "
              << 36 + 6 * k << " " << 37 + 6 * k << " " << 38 + 6 * k << "\n";
    }
    std::unique_ptr<scratch_directory> dir_;
};

TEST_F(Credits, ThreeRecordsLoadAndAFourthIsFatal)
{
    write(3);
    credits_load();
    EXPECT_FLOAT_EQ(credits.end, 51.0f);
    EXPECT_FLOAT_EQ(credits.out, 55.0f);
    const credit_record& r = credits.records[2];
    EXPECT_EQ(r.dx, -67) << "trunc(92.7 - 160)";
    EXPECT_EQ(r.dy, -103) << "trunc(-3.2 - 100)";
    EXPECT_EQ(r.ray_x, 160);
    EXPECT_FLOAT_EQ(r.t[5], 50.0f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.blur) % 65536, 0u);
    for (int i = 64000; i < 65536; ++i) ASSERT_EQ(r.blur[i], 0) << "the blur picture's block ends in zeros";
    write(4);
    // Three records are the most the loader takes, and the panic names the file being read.
    EXPECT_PANIC(credits_load(), "credit problem (reading credits.scr)");
}

TEST_F(Credits, PhaseFollowsTheStretchesOfTheCurrentEntry)
{
    write(3);
    credits_load();
    struct moment_case {
        float s;
        int entry, phase;
    };
    // Entry 0 gives 64 at 33.5, 160 at 34.5, 208 at 35.25, 272 at 36.5 and 320 at 37.5. Between
    // its last time, 38, and entry 1's start at 39 nothing shows, and past record 2's last time of
    // 50 the phase is -1.
    for (auto [s, entry, phase] : {moment_case{32.9f, -1, -1}, {33.0f, 0, 0}, {33.5f, 0, 64}, {34.5f, 0, 160},
                                   {35.25f, 0, 208}, {36.5f, 0, 272}, {37.5f, 0, 320}, {38.5f, -1, -1}, {39.0f, 1, 0},
                                   {50.5f, 2, -1}})
    {
        const credit_moment m = credit_at(s);
        EXPECT_EQ(m.phase, phase) << s;
        // The entry is compared only when something shows.
        if (phase >= 0) {
            EXPECT_EQ(m.entry, entry) << s;
        }
    }
}

TEST(SkyboxTurn, MillisecondsTimesTheRateInDoubleRoundedOnce)
{
    // Times early and late in the scene where a product in single precision is a float step off.
    static constexpr struct {
        std::uint32_t e;
        double rate;
    } cases[] = {{3, -0.00033}, {25009, -0.00033}, {7, -0.00032}, {25001, -0.00032}, {11, 0.00031}, {25003, 0.00031}};
    for (const auto& c : cases) {
        // The first check wants the product taken in double and rounded once; the second shows
        // that a float product differs for these cases.
        EXPECT_EQ(skybox_turn(c.e, c.rate), static_cast<float>(c.e * c.rate)) << c.e << " " << c.rate;
        EXPECT_NE(skybox_turn(c.e, c.rate), static_cast<float>(c.e) * static_cast<float>(c.rate)) << c.e << " " << c.rate;
    }
}

TEST_F(Credits, WithOneRecordNothingShows)
{
    // The missing records have all times 0: the last one is current at once, phase always -1.
    write(1);
    credits_load();
    for (float s : {33.5f, 36.0f, 40.0f}) EXPECT_EQ(credit_at(s).phase, -1) << s;
}

TEST_F(Credits, EachPhaseDrawsItsPictureAndLatePhasesNothing)
{
    write(1);
    credits_load();
    std::uint8_t palette[768];
    // Colour c gets c / 4 in each channel, a grey ramp from 0 to 63; colour 100 gives 25.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i / 3 / 4);
    colortable_build(palette, &credits_palette, 9);
    const credit_record& r = credits.records[0];
    std::vector<std::uint16_t> base(64000, 0x0841), out(64000);
    auto draw = [&](int phase) {
        // Each draw starts from a fresh copy of base, so one phase's output never carries into the
        // next.
        out = base;
        credit_show(phase, r, base.data(), out.data());
        return out;
    };
    EXPECT_EQ(draw(352), base) << "phase 352 draws nothing";
    EXPECT_EQ(draw(-1), base) << "phase -1, taken as unsigned, draws nothing";
    EXPECT_NE(draw(63), base) << "the ray picture at full level";
    EXPECT_EQ(draw(128), base) << "phase 128 shows the overlay at level 0";
    // Phases 256..287 hold blur OR overlay unfaded; 351 fades it to nothing.
    EXPECT_NE(draw(270), base);
    EXPECT_EQ(draw(270), draw(288)) << "the fade-out starts from the full picture";
    EXPECT_EQ(draw(351), base);
}

TEST_F(Credits, CentresFarOutsideTheFrameAreDrawnWithoutOverflow)
{
    // The centres wrap to 32 bits when read; the passes take them on wrapping or clamped.
    write(1, "1e12 -1e12 codeo.gif coder.gif 3e9 -2147483648");
    credits_load();
    colortable_build(std::vector<std::uint8_t>(768, 20).data(), &credits_palette, 9);
    std::vector<std::uint16_t> frame(64000, 0);
    // Source and destination are the same frame, and the check asks only that drawing changes some
    // pixel.
    for (int phase : {40, 200, 260}) credit_show(phase, credits.records[0], frame.data(), frame.data());
    EXPECT_NE(frame, std::vector<std::uint16_t>(64000, 0));
}

}  // namespace
