/*
 * Tests the script reader by opening a text buffer with script_open and pulling tokens or numbers
 * from it. The cases cover splitting at blanks, comment skipping, escaped blanks, the
 * 1023-character token limit, number parsing with the pi words, and the panic messages for end of
 * input and wrong numbers. Each helper reopens the reader before reading, since the cursor and
 * token text are shared state kept between calls.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "script/reader.h"
#include "tests/support/panic_capture.h"

namespace {

// Reads every token of `text`.
std::vector<std::string> tokens_of(const std::string& text)
{
    script_open(text.data(), text.size());
    std::vector<std::string> out;
    // script_token returns the token's length, and zero at end of input ends the loop.
    while (std::size_t n = script_token()) {
        EXPECT_EQ(n, std::string(script_token_text).size());
        out.emplace_back(script_token_text);
    }
    return out;
}

float number_of(const std::string& text)
{
    script_open(text.data(), text.size());
    // script_number reads the next token itself, so this gives the value of the first token in
    // text.
    return script_number();
}

using strings = std::vector<std::string>;

TEST(ScriptReader, SplitsTokensAndSkipsComments)
{
    struct tcase {
        std::string text;
        strings tokens;
    };
    // Control characters count as blanks. A backslash escapes only a following space, so "a\\b"
    // and a trailing backslash stay as written, and a tab after a backslash still splits.
    const tcase cases[] = {
        {"", {}},
        {std::string(" \t\r\n\x01\x1f  # only a remark\n# another", 26), {}},
        {"12# remark\n13", {"12", "13"}},
        {"a # remark without line feed", {"a"}},
        {"#x\r\nb", {"b"}},
        {"a\\ b", {"a b"}},
        {"a\\b", {"a\\b"}},
        {"a\\", {"a\\"}},
        {"a\\\tb", {"a\\", "b"}},
        {"sin(x)\\ +\\ 1 next", {"sin(x) + 1", "next"}},
        {"\xC3\xA9t\xE9 z", {"\xC3\xA9t\xE9", "z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST(ScriptReader, TokenEndingHashStaysForNextRead)
{
    const std::string text = "12#3 4\n5";
    script_open(text.data(), text.size());
    // Position 2 is just past "12".
    ASSERT_EQ(script_token(), 2u);
    EXPECT_EQ(script_cursor.position, 2u);  // the "#" is not consumed
    // The next read skips "#3 4" as a comment up to the line feed, leaving "5" as the only token.
    ASSERT_EQ(script_token(), 1u);
    EXPECT_STREQ(script_token_text, "5");
    EXPECT_EQ(script_token(), 0u);
}

TEST(ScriptReader, TokenLengthLimit)
{
    const std::string longest(1023, 'a');
    EXPECT_EQ(tokens_of(longest + " b"), (strings{longest, "b"}));
    const std::string too_long(1024, 'a');
    EXPECT_PANIC(tokens_of(too_long), "script: token is too long.");
    // Escaped blanks count once each.
    std::string escaped;
    for (int i = 0; i < 1023; ++i) escaped += "\\ ";
    EXPECT_EQ(tokens_of(escaped), (strings{std::string(1023, ' ')}));
    EXPECT_PANIC(tokens_of(escaped + "\\ "), "script: token is too long.");
}

TEST(ScriptReader, ExpectTokenFailsAtEnd)
{
    const std::string text = "  # nothing here\n\t";
    script_open(text.data(), text.size());
    EXPECT_PANIC(script_expect_token(), "script: unexpected end of file.");
    // Reopened so script_number starts from the same text, not from where the failed read stopped.
    script_open(text.data(), text.size());
    EXPECT_PANIC(script_number(), "script: unexpected end of file.");
}

TEST(ScriptReader, Numbers)
{
    struct tcase {
        const char* text;
        float value;
    };
    // Parsing keeps the longest decimal prefix: "1e+" stops after "1" and gives 1.0, and a bare
    // sign or dot gives 0.
    const tcase cases[] = {
        {"pi", 3.1415927f},
        {"-pi", -3.1415927f},
        {"pi_2", 1.5707964f},
        {"-pi_2", -1.5707964f},
        {"1.5e2x", 150.0f},
        {"+", 0.0f},
        {"-x", 0.0f},
        {".", 0.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"-2.25", -2.25f},
        {"+7", 7.0f},
        {"1e", 1.0f},
        {"1e+", 1.0f},
        {"2E-1", 0.2f},
        {"0x10", 0.0f},      // decimal only: the prefix is "0"
        {"12abc", 12.0f},
        {"1e50", INFINITY},  // beyond float range
        {"0.1", 0.1f},       // rounded straight to float
        {"16777217", 16777216.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(number_of(c.text), c.value) << c.text;
    // The sign survives, so "-0" gives negative zero with only the top bit set.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(number_of("-0")), 0x80000000u);
    // Just above the midpoint between two floats: rounding through a double would land on the
    // midpoint and then round to even, downwards.
    EXPECT_EQ(number_of("1.00000005960464477539062500001"), 1.00000012f);
}

TEST(ScriptReader, PlainNumbersKnowNoWords)
{
    // The same prefix parsing without the pi words, giving 0 for a word instead of a panic.
    EXPECT_EQ(script_plain_number("2.5"), 2.5f);
    EXPECT_EQ(script_plain_number("-4e1s"), -40.0f);
    EXPECT_EQ(script_plain_number("pi"), 0.0f);
    EXPECT_EQ(script_plain_number("abc"), 0.0f);
}

TEST(ScriptReader, WrongNumbers)
{
    // Words other than pi, -pi, pi_2 and -pi_2 panic naming the token; case matters, and "pi2" is
    // not read as pi.
    EXPECT_PANIC(number_of("PI"), "script: wrong number PI.");
    EXPECT_PANIC(number_of("pi2"), "script: wrong number pi2.");
    EXPECT_PANIC(number_of("abc"), "script: wrong number abc.");
    EXPECT_PANIC(number_of("Pi_2"), "script: wrong number Pi_2.");
}

}  // namespace
