// velmora expr FORMULA X...: the compiled formula's values; velmora expr -code FORMULA: its bytes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/expr.h"
#include "tools/velmora/command.h"

// Declared ahead so the command record below can point at it.
int velmora_expr_run(std::span<const std::string> args);

namespace {

const velmora_command expr_command{"expr", "FORMULA X... | -code FORMULA",
                                   "evaluate a formula with the show's compiler, or print its code", velmora_expr_run};
VELMORA_COMMAND(expr_command);

const char* error_meaning(int error)
{
    switch (error) {
    case expr_parse_error: return "parse error";
    case expr_evaluation_error: return "evaluation error";
    case expr_memory_error: return "memory allocation error";
    default: return "unknown error";
    }
}

// Errors go to stdout with the numeric code, and the command exits with status 1.
int report_error(int error)
{
    std::printf("error %d: %s\n", error, error_meaning(error));
    return 1;
}

// `ends` holds the exclusive end offset of each group of bytes, and each group prints as one line
// of spaced hex. For example, ends {3, 5} puts bytes 0-2 on the first line and bytes 3-4 on the
// second.
int print_code(const std::string& formula)
{
    int error = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> ends;
    if (!expr_assemble(formula.c_str(), &error, bytes, &ends)) return report_error(error);
    std::size_t start = 0;
    for (std::size_t end : ends) {
        for (std::size_t i = start; i < end; ++i) std::printf(i == start ? "%02X" : " %02X", bytes[i]);
        std::printf("\n");
        start = end;
    }
    return 0;
}

}  // namespace

int velmora_expr_run(std::span<const std::string> args)
{
    // "-code" counts only with exactly one formula after it; otherwise a formula and at least one
    // X are required.
    if (args.size() == 2 && args[0] == "-code") return print_code(args[1]);
    if (args.size() < 2) return velmora_usage_error(expr_command);
    std::vector<double> xs;
    for (const std::string& a : args.subspan(1)) {
        char* end = nullptr;
        errno = 0;
        const double x = std::strtod(a.c_str(), &end);
        // strtod must consume the whole argument, so "1.5x" is rejected. An empty argument is
        // rejected explicitly.
        if (a.empty() || *end != '\0') {
            std::fprintf(stderr, "velmora expr: %s is not a number\n", a.c_str());
            return 2;
        }
        xs.push_back(x);
    }
    int error = 0;
    expr_fn f = expr_compile(args[0].c_str(), &error);
    if (!f) return report_error(error);
    // Seventeen significant digits are enough to read the exact double back.
    for (double x : xs) std::printf("%.17g\n", f(x));
    expr_release(f);
    return 0;
}
