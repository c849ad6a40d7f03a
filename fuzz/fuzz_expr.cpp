// The formula compiler on arbitrary text. Whatever compiles is called on a few arguments and must
// give exactly what the folded tree gives with the x87 unit's arithmetic, leaving the register
// stack empty; compiling and folding must agree on every error code.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "script/expr.h"

namespace {

bool fpu_stack_empty()
{
    std::uint16_t env[14];
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
    return env[4] == 0xFFFF;
}

bool same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    int compile_error = 0;
    int fold_error = 0;
    expr_fn f = expr_compile(text.c_str(), &compile_error);
    expr_tree tree = expr_fold_text(text.c_str(), &fold_error);
    if ((f == nullptr) != (tree == nullptr) || compile_error != fold_error) __builtin_trap();
    if (!f) {
        if (compile_error != expr_parse_error && compile_error != expr_evaluation_error) __builtin_trap();
        return 0;
    }
    const double args[] = {0.0, -0.0, 1.0, -1.5, 0.5, 3.25, 1e10, -1e-10, 1e300,
                           std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double x : args) {
        const double code = f(x);
        if (!fpu_stack_empty()) __builtin_trap();
        const double fpu = static_cast<double>(expr_evaluate_fpu(*tree, x));
        if (!same(code, fpu)) __builtin_trap();
        volatile double portable = expr_evaluate(*tree, x);
        (void)portable;
    }
    expr_release(f);
    return 0;
}
