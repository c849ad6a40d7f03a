/*
 * Turns an L-system text into a record ready for drawing. lsys_prepare clears the record,
 * lsys_load reads the file, and lsys_load_text runs its commands through the shared script reader.
 * Then a shade table is built, the string is rewritten iter times, and it is cut down to the
 * turtle's symbols. Axiom, rules and palette live in separate blocks that are replaced or given
 * back with std::free, and lsys_release frees everything and zeroes the record.
 */
#include "script/lsys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "geometry/numeric.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "resources/archive.h"
#include "script/reader.h"

// strchr also finds the terminating zero of turtle_alphabet, so without the '\0' test a string's
// own terminator would count as a symbol.
bool turtle_symbol(char c) { return c != '\0' && std::strchr(turtle_alphabet, c) != nullptr; }

namespace {

// Degrees to radians as the files give them: value * pi / 180, stored as float.
float radians(float degrees) { return static_cast<float>(degrees * 3.14159265358979323846 * 0.005555555555555555); }

// Copies exactly n bytes of s into a new std::malloc block of n + 1 and terminates it; returns
// null when allocation fails, which every caller turns into a panic.
char* copy_string(const char* s, std::size_t n)
{
    auto* c = static_cast<char*>(std::malloc(n + 1));
    if (c) {
        std::memcpy(c, s, n);
        c[n] = '\0';
    }
    return c;
}

// Fills the fields in array order, so that order is the order of the command's numbers in the
// file.
void read_angles(float* const* fields, int n)
{
    for (int i = 0; i < n; ++i) *fields[i] = radians(script_number());
}

}  // namespace

void lsys_prepare(const char* name, lsys& record)
{
    const panic_file_scope reading(name);
    // Null lets the check after loading see whether any axiom command ran, and makes the first
    // axiom's std::free harmless.
    record.string = nullptr;
    for (lsys_rule& r : record.rules) r = {};
    // The slots are empty again, so no rule is defined either.
    record.rule_count = 0;
    for (float& p : record.warp_phase) p = 0;
    lsys_load(name, record);
    if (!record.string) s_panic("lsys_load: %s has no axiom.", name);
    // Built after loading because a palette command may have set record.palette; without one the
    // rows hold the grey ramp.
    lsys_shade_build(record);
    for (std::int32_t i = 0; i < record.iter; ++i) lsys_rewrite(record);
    // Shrinking runs only after every rewriting step: rules may replace characters outside the
    // turtle alphabet, and dropping them first would lose what they grow into.
    lsys_shrink(record);
}

void lsys_load(const char* name, lsys& record)
{
    std::uint8_t* text = nullptr;
    const std::int32_t length = l_loadfile(name, &text, 0);
    // Given back also when a bad command unwinds (tools, tests and fuzzers throw from the panic).
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(text, &std::free);
    lsys_load_text(name, text, static_cast<std::size_t>(length), record);
}

void lsys_load_text(const char* name, const void* text, std::size_t length, lsys& record)
{
    script_open(text, length);
    // Only palette, colour and cycling are reset here; other parameters keep what the record
    // already held when a file does not give them.
    record.palette = nullptr;
    record.color = 0;
    record.cycling = 0;
    // One command per token until the text ends; a command's arguments are the tokens after it,
    // and any unknown word is fatal.
    while (script_token()) {
        const char* command = script_token_text;
        if (std::strcmp(command, "angles") == 0) {
            float* const fields[] = {&record.turn_pitch, &record.turn_yaw, &record.turn_roll,
                                     &record.warp_pitch, &record.warp_yaw, &record.warp_roll};
            read_angles(fields, 6);
        } else if (std::strcmp(command, "angwarp") == 0) {
            float* const fields[] = {&record.warp_phase[0], &record.warp_phase[1], &record.warp_phase[2]};
            read_angles(fields, 3);
        } else if (std::strcmp(command, "size") == 0) {
            record.size = script_number();
        } else if (std::strcmp(command, "axiom") == 0) {
            // The length comes from the reader, so a token with an escaped blank is copied whole;
            // a later axiom replaces an earlier one.
            const std::size_t n = script_expect_token();
            std::free(record.string);
            record.string = copy_string(script_token_text, n);
            if (!record.string) s_panic("lsys_load: not enough memory for axiom.");
        } else if (std::strcmp(command, "rule") == 0) {
            script_expect_token();
            // script_token_text is overwritten by the next read, so lsys_add_rule copies both
            // sides out of it.
            lsys_add_rule(script_token_text, record);
        } else if (std::strcmp(command, "iter") == 0) {
            record.iter = trunc_i32(script_number());
        } else if (std::strcmp(command, "rotation") == 0) {
            float* const fields[] = {&record.view_base[0], &record.view_base[1], &record.view_base[2],
                                     &record.view_rate[0], &record.view_rate[1], &record.view_rate[2]};
            read_angles(fields, 6);
        } else if (std::strcmp(command, "screen") == 0) {
            record.screen_x = script_number();
            record.screen_y = script_number();
        } else if (std::strcmp(command, "palette") == 0) {
            script_expect_token();
            // The palette file moves no cursor: it is read whole, beside the text being read.
            std::uint8_t* bytes = nullptr;
            const std::int32_t size = l_loadfile(script_token_text, &bytes, 0);
            // The shade table reads all 256 colours.
            if (size < 768) {
                std::free(bytes);
                s_panic("lsys_load: palette %s of %s is shorter than 768 bytes.", script_token_text, name);
            }
            std::free(record.palette);
            record.palette = bytes;
        } else if (std::strcmp(command, "color") == 0) {
            record.color = trunc_i32(script_number());
        } else if (std::strcmp(command, "cycling") == 0) {
            record.cycling = trunc_i32(script_number());
        } else {
            s_panic("lsys_load: unknown command %s.", command);
        }
    }
}

// A rule is one character, '=', then a successor that may be empty or hold more '='. So "a=b=c"
// gives a and "b=c", while "ab=c" and "=a" are refused. The count is checked first so the slot
// written lies inside rules.
void lsys_add_rule(const char* token, lsys& record)
{
    if (record.rule_count >= lsys_max_rules) s_panic("l-sys: too many rules.");
    const char* eq = std::strchr(token, '=');
    if (!eq || eq - token != 1) s_panic("l-sys: syntax error in rule %s.", token);
    lsys_rule& r = record.rules[record.rule_count];
    r.predecessor = copy_string(token, 1);
    r.successor = copy_string(eq + 1, std::strlen(eq + 1));
    if (!r.predecessor || !r.successor) s_panic("l-sys: not enough memory for rule.");
    ++record.rule_count;
}

void lsys_rewrite(lsys& record)
{
    // Growth example: 65536, then 131072, 196608 and 294912, each step the larger of 64 KiB and
    // half the capacity.
    constexpr std::size_t step = 65536;
    std::size_t capacity = step;
    auto* out = static_cast<char*>(std::malloc(capacity));
    if (!out) s_panic("lsys: not enough memory for iteration.");

    // Bytes still to be written are never more than the estimate, so growing whenever the
    // estimate nears the capacity keeps every write inside the buffer, however long the input.
    const auto grow_for = [&](std::size_t estimate) {
        if (estimate > lsys_max_string) {
            std::free(out);
            s_panic("lsys: a rewriting step makes a string longer than 64 MiB.");
        }
        while (estimate > capacity - 10) {
            // By half again (at least 64 KiB): an allocator that cannot grow a block where it
            // lies copies it on every growth, and equal steps would copy a long string over and
            // over (a 64 MiB string a thousand times).
            capacity += std::max(step, capacity / 2);
            auto* bigger = static_cast<char*>(std::realloc(out, capacity));
            if (!bigger) {
                std::free(out);
                s_panic("lsys: not enough memory for iteration.");
            }
            out = bigger;
        }
    };

    const char* in = record.string;
    // Starts at the input length with its terminator. A replaced character was counted once but
    // writes its successor, so adding the successor's full length keeps the estimate at or above
    // what is written.
    std::size_t estimate = std::strlen(in) + 1;
    grow_for(estimate);
    std::size_t used = 0;
    // The terminator is handled like any character: no predecessor is zero, since tokens hold no
    // byte under 33, so it is copied and then ends the loop.
    for (const char* p = in;; ++p) {
        const lsys_rule* rule = nullptr;
        // The first rule with a matching predecessor wins, so a later rule with the same
        // predecessor never applies.
        for (std::int32_t i = 0; i < record.rule_count; ++i)
            if (record.rules[i].predecessor[0] == *p) {
                rule = &record.rules[i];
                break;
            }
        if (rule) {
            const std::size_t n = std::strlen(rule->successor);
            estimate += n;
            grow_for(estimate);
            std::memcpy(out + used, rule->successor, n);
            used += n;
        } else {
            out[used++] = *p;
        }
        if (*p == '\0') break;
    }
    std::free(record.string);
    record.string = out;
}

void lsys_shrink(lsys& record)
{
    std::size_t kept = 0;
    std::size_t length = 0;
    // Counts in one pass; when every character is a turtle symbol the string is left as it is and
    // no block is allocated.
    for (const char* p = record.string; *p; ++p, ++length) kept += turtle_symbol(*p);
    if (kept == length) return;
    auto* s = static_cast<char*>(std::malloc(kept + 1));
    if (!s) s_panic("lsys: not enough memory for shrinking axiom.");
    char* o = s;
    for (const char* p = record.string; *p; ++p)
        if (turtle_symbol(*p)) *o++ = *p;
    *o = '\0';
    std::free(record.string);
    record.string = s;
}

void lsys_shade_build(lsys& record)
{
    // Row-major: colour r at intensity j is shade[256 * r + j].
    record.shade = static_cast<std::uint16_t*>(l_alloc(256 * 256 * sizeof(std::uint16_t), 0));
    for (unsigned r = 0; r < 256; ++r) {
        // Row r is colour r scaled by j/256 in 5:6:5; without a palette, the grey ramp.
        const unsigned red = record.palette ? record.palette[3 * r] : 255;
        const unsigned green = record.palette ? record.palette[3 * r + 1] : 255;
        const unsigned blue = record.palette ? record.palette[3 * r + 2] : 255;
        std::uint16_t* row = record.shade + 256 * r;
        // With no palette and j = 255, 255 * 255 = 65025 gives red 31, green 63 and blue 31
        // (0xFFFF); at j = 128 red is 32640 >> 11 = 15.
        for (unsigned j = 0; j < 256; ++j)
            row[j] = static_cast<std::uint16_t>((((j * red) >> 11) << 11) + (((j * green) >> 10) << 5) + ((j * blue) >> 11));
    }
}

void lsys_release(lsys& record)
{
    std::free(record.string);
    std::free(record.palette);
    std::free(record.shade);
    for (lsys_rule& r : record.rules) {
        std::free(r.predecessor);
        std::free(r.successor);
    }
    // Value-initialising nulls every pointer, so releasing the record again frees only nulls.
    record = lsys{};
}
