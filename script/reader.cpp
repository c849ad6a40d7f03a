/*
 * Reads tokens and numbers from one text at a time through the global script_cursor. script_open
 * or a script_file sets the text, and each script_token call moves the cursor past one token and
 * overwrites script_token_text. The number readers are built on that, so callers must copy a token
 * before the next read.
 */
#include "script/reader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/report.h"
#include "resources/archive.h"

script_cursor_state script_cursor;
char script_token_text[script_token_capacity];

void script_open(const void* text, std::size_t length)
{
    script_cursor.text = static_cast<const std::uint8_t*>(text);
    script_cursor.length = length;
    script_cursor.position = 0;
}

// reading_ is built before the body runs, so a missing file is already reported under its name.
script_file::script_file(const char* name) : reading_(name)
{
    const std::int32_t size = l_loadfile(name, &bytes_, 0);
    script_open(bytes_, static_cast<std::size_t>(size));
}

script_file::~script_file() { std::free(bytes_); }

std::size_t script_token()
{
    script_cursor_state& c = script_cursor;
    for (;;) {
        while (c.position < c.length && c.text[c.position] <= 32) ++c.position;
        if (c.position >= c.length) return 0;
        if (c.text[c.position] != '#') break;
        while (c.position < c.length && c.text[c.position] != 10) ++c.position;
        if (c.position >= c.length) return 0;
    }
    std::size_t n = 0;
    while (c.position < c.length) {
        const std::uint8_t b = c.text[c.position];
        // So "ab#c" gives "ab", and "#c" is then read as a comment.
        if (b <= 32 || b == '#') break;  // the ending byte stays for the next read
        if (b == '\\' && c.position + 1 < c.length && c.text[c.position + 1] == ' ') {
            script_token_text[n++] = ' ';
            c.position += 2;
        } else {
            script_token_text[n++] = static_cast<char>(b);
            ++c.position;
        }
        // Checked after each character is stored: storing the 1024th triggers the panic, so a
        // token holds at most 1023 characters and the zero.
        if (n > script_token_capacity - 1) s_panic("script: token is too long.");
    }
    script_token_text[n] = '\0';
    return n;
}

std::size_t script_expect_token()
{
    const std::size_t n = script_token();
    if (n == 0) s_panic("script: unexpected end of file.");
    return n;
}

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Examples: "-.5e3x" gives 5, "1e" gives 1 because an exponent without digits is left out, and "+"
// gives 0.
std::size_t script_decimal_prefix(const char* s, bool allow_sign)
{
    std::size_t i = 0;
    if (allow_sign && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (is_digit(s[i])) ++i, ++digits;
    if (s[i] == '.') {
        std::size_t j = i + 1;
        std::size_t fraction = 0;
        while (is_digit(s[j])) ++j, ++fraction;
        // "5." reads as 5; a lone "." is no number.
        if (digits + fraction > 0) i = j, digits += fraction;
    }
    if (digits == 0) return 0;
    if (s[i] == 'e' || s[i] == 'E') {
        std::size_t j = i + 1;
        if (s[j] == '+' || s[j] == '-') ++j;
        if (is_digit(s[j])) {
            while (is_digit(s[j])) ++j;
            i = j;
        }
    }
    return i;
}

double script_decimal_value(const char* s, std::size_t n)
{
    // Only the checked decimal prefix reaches strtod, so it never sees hex forms, "inf" or "nan".
    const std::string prefix(s, n);
    return std::strtod(prefix.c_str(), nullptr);
}

float script_plain_number(const char* token)
{
    const std::size_t n = script_decimal_prefix(token, true);
    // A token with no numeric prefix, such as "x", reads as 0.
    return n == 0 ? 0.0f : std::strtof(std::string(token, n).c_str(), nullptr);
}

float script_number()
{
    script_expect_token();
    const char* t = script_token_text;
    // The words give the floats nearest to pi and pi/2.
    if (std::strcmp(t, "pi") == 0) return 3.14159265358979323846f;
    if (std::strcmp(t, "-pi") == 0) return -3.14159265358979323846f;
    if (std::strcmp(t, "pi_2") == 0) return 1.57079632679489661923f;
    if (std::strcmp(t, "-pi_2") == 0) return -1.57079632679489661923f;
    // Rounded straight from the decimal text to float, never through a double.
    if (t[0] == '.' || t[0] == '-' || t[0] == '+' || is_digit(t[0])) return script_plain_number(t);
    s_panic("script: wrong number %s.", t);
}

int script_records(float* values, int fields, int max_records, const char* too_many)
{
    int count = 0;
    while (script_token()) {
        // Checked before writing, so values needs room for max_records * fields floats and nothing
        // past that is written.
        if (count == max_records) s_panic("%s", too_many);
        float* const record = values + static_cast<std::ptrdiff_t>(count++) * fields;
        // A first token that is not a number reads as 0 without a panic.
        record[0] = script_plain_number(script_token_text);
        for (int i = 1; i < fields; ++i) record[i] = script_number();
    }
    return count;
}
