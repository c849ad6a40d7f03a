// L-system files: the commands of arbitrary text, then the shade table, rewriting and shrinking
// as lsys_prepare runs them (with the steps capped so one input stays quick).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/report.h"
#include "script/lsys.h"

namespace {

struct refused {};
[[noreturn]] void throw_refused(const std::string&) { throw refused{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Palette names are opened as files: keep the fuzzer away from devices and process files.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('/') != std::string::npos) return 0;
    s_set_panic_handler(throw_refused);
    lsys r{};
    try {
        lsys_load_text("fuzz.l3", data, size, r);
        if (r.string) {
            lsys_shade_build(r);
            for (std::int32_t i = 0; i < r.iter && i < 12 && std::strlen(r.string) < (1u << 20); ++i) lsys_rewrite(r);
            lsys_shrink(r);
            for (const char* p = r.string; *p; ++p)
                if (!turtle_symbol(*p)) __builtin_trap();
        }
    } catch (const refused&) {
    }
    lsys_release(r);
    return 0;
}
