#pragma once
// The token reader behind every text data file: whitespace-separated tokens, "#" comments to the
// end of the line, a backslash and a space for a blank inside a token, and numbers read from
// tokens. One program-wide cursor; only one text is read at a time.
#include <cstddef>
#include <cstdint>

#include "resources/report.h"

struct script_cursor_state {
    const std::uint8_t* text = nullptr;  // not zero-terminated
    std::size_t length = 0;
    std::size_t position = 0;
};

inline constexpr std::size_t script_token_capacity = 1024;  // 1023 characters and the zero

extern script_cursor_state script_cursor;
extern char script_token_text[script_token_capacity];

// Points the cursor at a text held in memory (the caller keeps it alive while reading).
void script_open(const void* text, std::size_t length);

// Loads the named data file and points the cursor at it for as long as the object lives. The
// bytes are given back when it goes (also when a panic unwinds, in tests and tools), and a panic
// while it is open names the file.
class script_file {
public:
    explicit script_file(const char* name);
    ~script_file();
    script_file(const script_file&) = delete;
    script_file& operator=(const script_file&) = delete;

private:
    panic_file_scope reading_;
    std::uint8_t* bytes_ = nullptr;
};

// Length of the next token (0 at the end of the text); the token is in script_token_text.
std::size_t script_token();
// As script_token, but the end of the text is fatal.
std::size_t script_expect_token();
// The next token as a number: the words pi, -pi, pi_2, -pi_2, or the longest decimal prefix.
float script_number();

// A token read as a plain decimal number, as the keyframe loaders take the first number of a
// record: the longest decimal prefix (with sign), 0 when there is none; no number words, no check.
float script_plain_number(const char* token);

// Keyframe records, for as long as the text has a token: `fields` numbers each, stored at
// values[record * fields + field]. A record's first number is the token that showed the record
// is there, read with script_plain_number; the rest are script_number. A record past
// `max_records` is fatal with the message `too_many`. Returns how many records were read.
int script_records(float* values, int fields, int max_records, const char* too_many);

// Length of the longest prefix of `s` that reads as a decimal floating-point number (optional sign
// when `allow_sign`, digits, optional fraction, optional exponent); 0 when there is none.
std::size_t script_decimal_prefix(const char* s, bool allow_sign);
// The value of the decimal prefix of length n at s (n > 0), as strtod reads it.
double script_decimal_value(const char* s, std::size_t n);
