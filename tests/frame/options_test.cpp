/*
 * Checks how the show reads its command line and the strings it stores. The show's own test,
 * s_option, lower-cases the line given to s_windows_init and then looks for a dash or slash
 * followed by the name as a substring. output_rate_from_options reads the same stored line.
 * parse_run_options reads argv into a run_options: it takes out our options with their values and
 * leaves the rest, in the case it was written in, as show_words. Passing show_words to
 * s_windows_init is what keeps file names and other values away from the show's test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/clock.h"
#include "frame/demo.h"
#include "frame/run_options.h"
#include "platform/system.h"
#include "resources/scramble.h"

namespace {

// The table pins down the show's matching rule, including its loose cases, such as -f80 counting
// as -f8.
TEST(Options, SubstringRuleAfterLowerCasing)
{
    struct option_case {
        const char* line;
        const char* name;
        int present;
    } cases[] = {
        {"-WINDOWED", "windowed", 1},  // lower-cased before the test
        {"/windowed", "windowed", 1},
        {"windowed", "windowed", 0},   // needs the dash or slash
        {"-gdi -nopriority", "nopriority", 1},
        {"-f80", "f8", 1},             // a substring test: -f8 matches inside -f80
        {"x-gdix", "gdi", 1},
        {"-Nosound", "nosound", 1},
        {"", "", 0},
        {"-x", "", 1},                 // an empty name matches any dash
    };
    for (const auto& c : cases) {
        // Each call replaces the stored line, so a case never sees the words of the one before it.
        s_windows_init(c.line);
        EXPECT_EQ(s_option(c.name), c.present) << '"' << c.line << "\" / " << c.name;
    }
}

TEST(Options, OnlyAsciiCapitalsAreLowered)
{
    // Only A to Z are lowered. The bytes of Ä lie above 127 and pass through unchanged, while B, C
    // and Z become lower case.
    s_windows_init("-ÄBC-Z");
    EXPECT_EQ(s_command_line(), "-Äbc-z");
}

// The rate does not follow word order on the line: -f11 -f22 and -f22 -f11 both give 22000. -f44
// wins over -f8. With no rate word the rate is 44100.
TEST(Options, FirstRateOptionInFixedOrderWins)
{
    struct rate_case {
        const char* line;
        unsigned rate;
    } cases[] = {
        {"", 44100}, {"-f22 -f11", 22000}, {"-f11 -f22", 22000}, {"-f8", 8000},
        {"-f11", 11000}, {"-f44 -f8", 44100}, {"-F22", 22000},
    };
    for (const auto& c : cases) {
        s_windows_init(c.line);
        EXPECT_EQ(output_rate_from_options(), c.rate) << c.line;
    }
}

TEST(StoredStrings, DescrambleIsItsOwnInverseAndKeysGrowPerByte)
{
    std::uint8_t bytes[300];
    // i * 7 wraps modulo 256, so the 300 bytes repeat their values but differ from their
    // neighbours.
    for (int i = 0; i < 300; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::uint8_t copy[300];
    std::memcpy(copy, bytes, sizeof bytes);
    // The key for byte i is i * scramble_step cut to 8 bits, so byte 0 is XORed with 0 and stays
    // as it was.
    descramble(copy, sizeof copy);
    EXPECT_EQ(copy[0], bytes[0]);  // the key starts at 0
    EXPECT_EQ(copy[1], bytes[1] ^ scramble_step);
    EXPECT_EQ(copy[299], bytes[299] ^ static_cast<std::uint8_t>(299 * scramble_step));
    // Both directions are the same XOR, so applying scramble after descramble must give back the
    // starting bytes.
    scramble(copy, sizeof copy);
    EXPECT_EQ(0, std::memcmp(copy, bytes, sizeof bytes));
}

TEST(StoredStrings, SwitchIsALowerCaseWordAndTheClipboardText56Bytes)
{
    const std::string word = hidden_switch_word();
    EXPECT_EQ(word.size(), 6u);
    for (char c : word) EXPECT_TRUE(c >= 'a' && c <= 'z') << word;
    const std::string clip = clipboard_message();
    // The stored message counts a terminating zero, so the string holds 55 characters.
    EXPECT_EQ(clip.size() + 1, 56u);
    EXPECT_NE(clip.find("tavelune"), std::string::npos);
}

TEST(RunOptions, ValuesAndErrors)
{
    // Puts a program name in argv[0] before the words, as a real command line would have.
    auto parse = [](std::initializer_list<const char*> words, std::string& error) {
        std::vector<const char*> argv = {"tavelune"};
        argv.insert(argv.end(), words);
        return parse_run_options(static_cast<int>(argv.size()), argv.data(), error);
    };
    std::string error;
    // Two -shot options add two entries to shots, kept in the order they were given.
    auto o = parse({"-headless", "-fps", "30", "-shot", "10", "Ten.PNG", "-shot", "2.5", "b.png", "-escat", "3"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->fps, 30);
    ASSERT_EQ(o->shots.size(), 2u);
    EXPECT_EQ(o->shots[0].file, "Ten.PNG");  // values keep their case
    EXPECT_DOUBLE_EQ(o->shots[1].time, 2.5);
    EXPECT_DOUBLE_EQ(o->escat, 3.0);

    // -bench alone sets headless and a step of 60 frames a second.
    o = parse({"-bench"}, error);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->fps, 60);
    EXPECT_EQ(o->window_scale(), 1) << "a window is 320x200 unless asked";
    EXPECT_EQ(o->video_scale(), 3) << "a capture is 960x600 unless asked";

    // The slash form takes the option too. -scale sets the window and the capture to the same
    // factor.
    o = parse({"/scale", "3", "-start", "88.5", "-nowait"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->window_scale(), 3);
    EXPECT_EQ(o->video_scale(), 3);
    EXPECT_DOUBLE_EQ(o->start, 88.5);
    EXPECT_TRUE(o->nowait);
    EXPECT_FALSE(o->headless) << "real-time play in a window";
    // fps stays 0 when nothing asks for a fixed step.
    EXPECT_EQ(o->fps, 0);

    struct bad_case {
        std::initializer_list<const char*> words;
        const char* error;
    } bad[] = {
        {{"-fps"}, "-fps needs a number of frames per second"},
        {{"-fps", "0"}, "-fps: \"0\" is not a whole number from 1 to 1000"},
        {{"-fps", "2x"}, "-fps: \"2x\" is not a whole number from 1 to 1000"},
        {{"-shot", "5"}, "-shot needs a file name after the time"},
        {{"-shot", "soon", "a.png"}, "-shot: \"soon\" is not a time in seconds"},
        {{"-escat", "-1"}, "-escat: \"-1\" is not a time in seconds"},
        {{"-scale", "0"}, "-scale: \"0\" is not a whole number from 1 to 16"},
        {{"-scale", "1.5"}, "-scale: \"1.5\" is not a whole number from 1 to 16"},
        {{"-scale"}, "-scale needs a whole number"},
        {{"-start", "later"}, "-start: \"later\" is not a time in seconds"},
        {{"-start"}, "-start needs a time in seconds"},
    };
    for (const auto& b : bad) {
        // Clearing first means the message compared is the one this case produced.
        error.clear();
        EXPECT_FALSE(parse(b.words, error));
        EXPECT_EQ(error, b.error);
    }
}

// A time is a plain decimal number that is the whole word, read the same in every locale.
TEST(RunOptions, ATimeIsThePlainDecimalWholeWord)
{
    // An exponent is accepted, but a leading plus, hex, a comma, spaces around the number,
    // trailing letters, an empty word and a value too large for a double, such as 1e999, are all
    // refused.
    struct time_case {
        const char* word;
        bool taken;
        double seconds;
    } cases[] = {
        {"12", true, 12.0},  {"0.5", true, 0.5}, {".5", true, 0.5}, {"5.", true, 5.0}, {"1e2", true, 100.0},
        {"-0", true, 0.0},   {" 12", false, 0},  {"12 ", false, 0}, {"+12", false, 0}, {"0x10", false, 0},
        {"1e999", false, 0}, {"", false, 0},     {"12s", false, 0}, {"1,5", false, 0},
    };
    for (const auto& c : cases) {
        const char* argv[] = {"tavelune", "-start", c.word};
        std::string error;
        const auto o = parse_run_options(3, argv, error);
        EXPECT_EQ(o.has_value(), c.taken) << '"' << c.word << "\" " << error;
        // Only cases that parsed have a start value to compare.
        if (o && c.taken) {
            EXPECT_DOUBLE_EQ(o->start, c.seconds) << c.word;
        }
    }
}

// Our options and their values never reach the show's word test; the show's words do, with
// their case and wherever they stand.
TEST(RunOptions, ShowWordsAreTheLineWithoutOursAndTheirValues)
{
    // show_words keeps the show's words in their order, joined by single spaces.
    struct words_case {
        std::initializer_list<const char*> argv;
        const char* show_words;
    } cases[] = {
        {{"-headless", "-fps", "30", "-shot", "0.2", "out/gdi/windowed/nosound/f8.png"}, ""},
        {{"-video", "/ripple.mp4", "-escat", "3", "-WINDOWED"}, "-WINDOWED"},
        {{"-gdi", "-scale", "2", "-start", "9", "/f22", "-nowait", "x-nosound"}, "-gdi /f22 x-nosound"},
        {{"/shot", "1", "-gdi.png", "-f11"}, "-f11"},  // "/" works for ours as for the show's
        {{"-fpsx", "-headlessly"}, "-fpsx -headlessly"},  // not ours: the show's substring rule decides
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tavelune"};
        argv.insert(argv.end(), c.argv);
        std::string error;
        const auto o = parse_run_options(static_cast<int>(argv.size()), argv.data(), error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->show_words, c.show_words);
    }

    // And so a file name switches nothing.
    std::vector<const char*> argv = {"tavelune", "-shot", "1", "/tmp/gdi/windowed/nosound/f8/ripple.png"};
    std::string error;
    const auto o = parse_run_options(static_cast<int>(argv.size()), argv.data(), error);
    ASSERT_TRUE(o);
    // Only show_words reach the show's test, so the gdi, windowed, nosound and f8 in the path
    // switch nothing.
    s_windows_init(o->show_words);
    for (const char* word : {"gdi", "windowed", "nosound", "f8", hidden_switch_word()})
        EXPECT_EQ(s_option(word), 0) << word;
    // With no rate word left, the rate is the default of 44100.
    EXPECT_EQ(output_rate_from_options(), 44100u);
}

}  // namespace

namespace {

// Same as the lambda above, but the error text is dropped, for cases that are expected to parse.
std::optional<run_options> parse_words(std::initializer_list<const char*> words)
{
    std::vector<const char*> argv = {"tavelune"};
    argv.insert(argv.end(), words);
    std::string error;
    return parse_run_options(static_cast<int>(argv.size()), argv.data(), error);
}

// Our options take any case, as the show's own words do.
TEST(RunOptions, OursInAnyCase)
{
    // --help and the short -H also set help.
    for (const char* help : {"-help", "-HELP", "/Help", "--help", "-H"}) {
        const auto o = parse_words({help});
        ASSERT_TRUE(o) << help;
        EXPECT_TRUE(o->help) << help;
    }
    // Option names match in any case, but the file name after -SHOT keeps its own case.
    const auto o = parse_words({"-HEADLESS", "-Fps", "30", "-SHOT", "1", "A.png"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->fps, 30);
    ASSERT_EQ(o->shots.size(), 1u);
    EXPECT_EQ(o->shots[0].file, "A.png");
    EXPECT_EQ(o->show_words, "");
}

// Words that look like options and switch nothing are named for a warning; the show's words,
// by its own substring rule, and the hidden switch are not.
TEST(RunOptions, WordsThatSwitchNothingAreNamed)
{
    // The dash is added at run time because the stored word has none.
    const std::string hidden = std::string("-") + hidden_switch_word();
    struct unknown_case {
        std::vector<const char*> argv;
        std::vector<std::string> unknown;
    } cases[] = {
        {{"-bogus"}, {"-bogus"}},
        {{"-windowd", "-gdi"}, {"-windowd"}},  // a typing error beside a good word
        {{"-WINDOWED", "/NoSound", "-f80", "-gdix"}, {}},  // the show's substring rule takes these
        {{hidden.c_str()}, {}},
        {{"plain", "words"}, {}},  // not option-like: nothing to say
        {{"/tmp/x", "-headless"}, {"/tmp/x"}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tavelune"};
        // Cases hold vectors so that the hidden word, known only at run time, can sit among them.
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        std::string error;
        const auto o = parse_run_options(static_cast<int>(argv.size()), argv.data(), error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->unknown_words, c.unknown) << o->show_words;
    }
}

}  // namespace
