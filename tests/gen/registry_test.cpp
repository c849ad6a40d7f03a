// The rules a made file is checked against before it is written: one refusal per kind of rule,
// each with the message that names the file and the rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/velmora/gen/registry.h"

namespace {

// A picture of one value everywhere with a grey palette; filling with 0 by default leaves no pixel
// set.
gen_image picture(int w, int h, std::uint8_t fill = 0)
{
    gen_image p(w, h);
    std::fill(p.pixels.begin(), p.pixels.end(), fill);
    p.palette = gen_grey_palette();
    return p;
}

gen_sound sound(double seconds, int rate = 44100, int kbps = 192)
{
    // seconds * rate frames of two interleaved channels of silence: sound(2.0) holds 88200 frames,
    // 176400 samples.
    return gen_sound{rate, std::vector<std::int16_t>(static_cast<std::size_t>(seconds * rate) * 2, 0), kbps};
}

struct refusal_case {
    const char* what;
    const char* name;
    gen_rule rule;
    // Stored so the file can be made anew wherever it is needed.
    std::function<gen_content()> make;
    const char* message;  // nullptr: the file keeps its rule
};

class registry_rules : public ::testing::TestWithParam<refusal_case> {};

TEST_P(registry_rules, checks_each_file_against_its_rule)
{
    const auto& c = GetParam();
    const gen_file file{c.name, c.rule, c.make};
    // value_or turns a kept file into the string "(kept)", so a failure prints both the expected
    // and the actual message.
    const auto problem = gen_violation(file, file.make());
    if (c.message)
        EXPECT_EQ(problem.value_or("(kept)"), c.message);
    else
        EXPECT_EQ(problem.value_or("(kept)"), "(kept)");
}

// Takes the picture by value and returns the changed copy.
gen_image with_pixel(gen_image p, int x, int y, std::uint8_t v)
{
    p.at(x, y) = v;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    rules, registry_rules,
    ::testing::Values(
        refusal_case{"picture_kept", "a.gif", gen_rule{.width = 4, .height = 3, .max_value = 63, .max_set = 1, .rising_palette = true},
                     [] { return with_pixel(picture(4, 3), 1, 1, 63); }, nullptr},
        refusal_case{"width", "band.gif", gen_rule{.width = 320}, [] { return picture(319, 200); },
                     "band.gif: must be 320 pixels wide (is 319)"},
        refusal_case{"height", "band.gif", gen_rule{.height = 200}, [] { return picture(320, 199); },
                     "band.gif: must be 200 rows high (is 199)"},
        refusal_case{"min_height", "livemap.gif", gen_rule{.min_height = 110}, [] { return picture(320, 109); },
                     "livemap.gif: must have at least 110 rows (has 109)"},
        refusal_case{"value_range", "banda.gif", gen_rule{.max_value = 63}, [] { return with_pixel(picture(8, 8, 10), 3, 5, 64); },
                     "banda.gif: values must stay within 0..63 (pixel 3,5 is 64)"},
        refusal_case{"low_value", "m.gif", gen_rule{.min_value = 1}, [] { return picture(2, 2, 0); },
                     "m.gif: values must stay within 1..255 (pixel 0,0 is 0)"},
        refusal_case{"bit_planes", "planes.gif", gen_rule{.bits = 0x0F}, [] { return with_pixel(picture(4, 4), 2, 0, 0x11); },
                     "planes.gif: pixels may use only the bits 0x0F (pixel 2,0 is 0x11)"},
        refusal_case{"set_pixels", "partstar.gif", gen_rule{.max_set = 1999},
                     [] {
                         gen_image p = picture(320, 200);
                         // 2000 pixels is six and a quarter rows of 320, one more than max_set
                         // allows.
                         std::fill(p.pixels.begin(), p.pixels.begin() + 2000, 1);
                         return p;
                     },
                     "partstar.gif: may have at most 1999 non-zero pixels (has 2000)"},
        refusal_case{"rising_palette", "fog.gif", gen_rule{.rising_palette = true},
                     [] {
                         gen_image p = picture(2, 2);
                         // Entry 40 made white, so the grey entry 41 after it is darker.
                         p.palette[40] = {255, 255, 255};
                         return p;
                     },
                     "fog.gif: palette must rise in brightness (entry 41 is darker than entry 40)"},
        refusal_case{"kind", "x.gif", gen_rule{}, [] { return gen_rgb_image(4, 4); },
                     "x.gif: the file kind of its name cannot hold a colour picture"},
        refusal_case{"colour_jpeg_size", "band.jpg", gen_rule{.width = 320, .height = 200}, [] { return gen_rgb_image(320, 100); },
                     "band.jpg: must be 200 rows high (is 100)"},
        refusal_case{"sound_kept", "s.mp3", gen_rule{.min_seconds = 2.0, .rate = 44100, .min_kbps = 192}, [] { return sound(2.0); },
                     nullptr},
        refusal_case{"sound_length", "s.mp3", gen_rule{.min_seconds = 258.0}, [] { return sound(1.0); },
                     "s.mp3: must last at least 258.0 s (lasts 1.000 s)"},
        refusal_case{"sound_rate", "s.mp3", gen_rule{.rate = 44100}, [] { return sound(1.0, 22050); },
                     "s.mp3: must be sampled at 44100 Hz (is 22050 Hz)"},
        refusal_case{"sound_bit_rate", "s.mp3", gen_rule{.min_kbps = 192}, [] { return sound(1.0, 44100, 128); },
                     "s.mp3: must be encoded at 192 kbit/s or more (asks for 128)"},
        refusal_case{"scene_check", "hidden.mo3",
                     gen_rule{.checks = {{"must start with XM",
                                          [](const gen_content& c) {
                                              // An empty string passes; any other text is put in
                                              // parentheses after the check's name in the message.
                                              return std::get<gen_bytes>(c).empty() ? std::string("it is empty") : std::string();
                                          }}}},
                     [] { return gen_bytes{}; }, "hidden.mo3: must start with XM (it is empty)"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(gen_write, writes_the_files_that_keep_their_rules_and_refuses_the_others)
{
    const auto dir = std::filesystem::temp_directory_path() / "velmora_gen_write_test";
    // Cleared first, so a file left by an earlier run cannot satisfy the exists checks.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<gen_file> files = {
        {"good.gif", gen_rule{.width = 2}, [] { return gen_content{picture(2, 2, 5)}; }},
        {"bad.gif", gen_rule{.width = 3}, [] { return gen_content{picture(2, 2, 5)}; }},
        {"notes.txt", gen_rule{}, [] { return gen_content{gen_bytes{'h', 'i'}}; }},
    };
    testing::internal::CaptureStderr();
    // The count returned is that of refused files; each refusal is reported on stderr and its file
    // is not written, while the others are.
    EXPECT_EQ(gen_write(dir, files, {}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "velmora gen: refused bad.gif: must be 3 pixels wide (is 2)\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "good.gif"));
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.gif"));
    // Plain bytes are written as they are: two bytes for "hi".
    EXPECT_EQ(std::filesystem::file_size(dir / "notes.txt"), 2u);

    // Asking for one file makes only that one.
    std::filesystem::remove(dir / "notes.txt");
    // Naming only notes.txt leaves bad.gif unmade, so nothing is refused and the count is 0.
    EXPECT_EQ(gen_write(dir, files, {"notes.txt"}), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The extension picks the encoder, whatever its case (a.RIX); a palette picture can be written as
// JPEG too, and bytes pass through unchanged.
TEST(gen_encode, the_name_picks_the_format)
{
    const struct {
        const char* name;
        gen_content content;
        std::vector<std::uint8_t> starts;
    } cases[] = {
        {"a.gif", picture(4, 4), {'G', 'I', 'F', '8', '7', 'a'}},
        {"a.RIX", picture(4, 4), {'R', 'I', 'X', '3'}},
        {"a.jpg", gen_rgb_image(16, 8), {0xFF, 0xD8, 0xFF, 0xE0}},
        {"grey.jpg", picture(8, 8), {0xFF, 0xD8, 0xFF, 0xE0}},
        {"a.mp3", sound(0.5), {0xFF}},
        {"a.scr", gen_bytes{'1', ' ', '2'}, {'1', ' ', '2'}},
    };
    for (const auto& c : cases) {
        // The rule and the maker are not used here: the content is handed to gen_encode directly.
        const gen_file file{c.name, gen_rule{}, [] { return gen_content{}; }};
        const auto bytes = gen_encode(file, c.content);
        // Asserted first so std::equal never reads past the end of bytes.
        ASSERT_GE(bytes.size(), c.starts.size()) << c.name;
        EXPECT_TRUE(std::equal(c.starts.begin(), c.starts.end(), bytes.begin())) << c.name;
    }
}

}  // namespace
