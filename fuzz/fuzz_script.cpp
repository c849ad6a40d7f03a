// The token reader on arbitrary text: every token, then every number, until the text runs out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "resources/report.h"
#include "script/reader.h"

namespace {
struct refused {};
[[noreturn]] void throw_refused(const std::string&) { throw refused{}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    s_set_panic_handler(throw_refused);
    try {
        script_open(data, size);
        while (const std::size_t n = script_token()) {
            if (n >= script_token_capacity || std::strlen(script_token_text) != n) __builtin_trap();
        }
    } catch (const refused&) {
    }
    try {
        script_open(data, size);
        for (;;) {
            volatile float v = script_number();
            (void)v;
        }
    } catch (const refused&) {
    }
    return 0;
}
