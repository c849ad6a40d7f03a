/*
 * Tests the compiler that turns a formula in x into x87 machine code. The ExprCode tests check the
 * exact layout: entry code, body, exit code and return, padding to a multiple of 8, then a pool of
 * 8-byte constants. They also check how constants are folded, shared and ordered. The ExprValues
 * tests run the compiled function against the folded tree, evaluated both on the FPU and in
 * double, and against plain C++. The ExprErrors tests check the error codes for bad text, failing
 * constant arithmetic, too many registers, huge input and no memory for the code.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "script/expr.h"
#include "tests/support/sanitizers.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bytes double_bytes(double v)
{
    bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

const bytes entry(std::begin(expr_entry_code), std::end(expr_entry_code));
// Exit code followed by the one-byte return; in the 2*x+sin(x) layout this block covers offsets 24
// to 35.
const bytes exit_and_ret = concat({bytes(std::begin(expr_exit_code), std::end(expr_exit_code)), {0xC3}});
// The load of x that each body starts with; the tests splice it in wherever x is read from memory.
const bytes load_x = {0xDD, 0x44, 0x24, 0xF8};

struct assembled {
    bytes code;
    // The end offset of each piece of code, in order, so the last entry equals code.size().
    std::vector<std::size_t> ends;
};

assembled assemble(const char* text)
{
    assembled a;
    int error = 0;
    // EXPECT rather than ASSERT, so a failed assembly still returns its partial code and the test
    // goes on to report the mismatch.
    EXPECT_TRUE(expr_assemble(text, &error, a.code, &a.ends)) << text << " error " << error;
    return a;
}

// Replaces the padding bytes (whose contents do not matter) by the expected ones.
bytes with_padding(bytes code, std::size_t from, std::size_t n, std::uint8_t fill)
{
    for (std::size_t i = 0; i < n; ++i) code[from + i] = fill;
    return code;
}

// The x87 register stack is empty when every tag says so.
bool fpu_stack_empty()
{
    std::uint16_t env[14];
    // fnstenv stores the 28-byte environment but also masks FPU exceptions, so fldenv puts the
    // environment back at once. Word 4 is the tag word.
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
    return env[4] == 0xFFFF;
}

TEST(ExprCode, TwoXPlusSinX)
{
    const assembled a = assemble("2*x+sin(x)");
    // Body: fld x; fmul [2.0]; fld x; fsin; faddp. The fmul's displacement runs from its end
    // (offset 16) to the constant at 40.
    const bytes body = concat({load_x, {0xDC, 0x0D, 24, 0, 0, 0}, load_x, {0xD9, 0xFE}, {0xDE, 0xC1}});
    ASSERT_EQ(body.size(), 18u);
    ASSERT_EQ(a.code.size(), 48u);
    const bytes expected = concat({entry, body, exit_and_ret, bytes(5, 0xCC), double_bytes(2.0)});
    // Offsets: entry 6 bytes, body to 24, exit and return to 35, then 5 bytes of padding to 40,
    // and 2.0 at 40, for 48 in all.
    EXPECT_EQ(with_padding(a.code, 35, 5, 0xCC), expected);
    // Pieces: entry, five instructions, the two of the exit, return, padding, the constant.
    const std::vector<std::size_t> ends = {6, 10, 16, 20, 22, 24, 28, 34, 35, 40, 48};
    EXPECT_EQ(a.ends, ends);
}

TEST(ExprCode, SmallestFormulas)
{
    // x alone: one load between entry and exit, padded to 24 bytes, no constants.
    const assembled x = assemble("x");
    // 6 + 4 + 11 = 21 bytes, padded by 3 to 24.
    EXPECT_EQ(with_padding(x.code, 21, 3, 0xCC), concat({entry, load_x, exit_and_ret, bytes(3, 0xCC)}));

    // cos(0) folds to 1.0: a single load of the constant.
    const assembled c = assemble("cos(0)");
    // 6 + 6 + 11 = 23, padded by 1 to 24. The constant sits at 24, so the load ending at 12 has
    // displacement 12.
    EXPECT_EQ(with_padding(c.code, 23, 1, 0xCC),
              concat({entry, {0xDD, 0x05, 12, 0, 0, 0}, exit_and_ret, {0xCC}, double_bytes(1.0)}));
}

TEST(ExprCode, EqualConstantsShareOneSlot)
{
    // x*2+2: the leaf x moves right (2*x), then + 2 reuses the slot of 2.0.
    const assembled a = assemble("x*2+2");
    const bytes body = concat({{0xDD, 0x05, 28, 0, 0, 0}, {0xDC, 0x4C, 0x24, 0xF8}, {0xDC, 0x05, 18, 0, 0, 0}});
    // Body ends at 22, exit at 33, padding to 40. The first load ends at 12 (40 - 12 = 28) and the
    // add ends at 22 (40 - 22 = 18), so both reach the same slot.
    EXPECT_EQ(with_padding(a.code, 33, 7, 0xCC), concat({entry, body, exit_and_ret, bytes(7, 0xCC), double_bytes(2.0)}));
}

TEST(ExprCode, ZerosOfBothSignsKeepTheirSlots)
{
    const assembled a = assemble("x*-0+x*0");
    // -0 and +0 compare equal but differ in bits, so each gets its own 8-byte slot: 40 bytes of
    // code plus 16.
    EXPECT_EQ(a.code.size(), 40u + 16u);
    int error = 0;
    expr_fn f = expr_compile("x*-0+x*0", &error);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(std::signbit(f(1.0)));  // -0 + 0 = +0
    // x is not a constant, so nothing folds, and at runtime 1/0 gives infinity rather than an
    // error.
    expr_fn g = expr_compile("1/(x*0)", &error);
    EXPECT_EQ(g(1.0), INFINITY);
    expr_release(f);
    expr_release(g);
}

TEST(ExprCode, MemoryOperandsForEveryOperator)
{
    // Each operator with x on the right takes x from memory; with a constant on the right, from
    // the pool; with a bracket on the right, from the stack.
    struct tcase {
        const char* text;
        bytes body;
    };
    const bytes sin_x = concat({load_x, {0xD9, 0xFE}});
    const tcase cases[] = {
        {"sin(x)+x", concat({sin_x, {0xDC, 0x44, 0x24, 0xF8}})},
        {"sin(x)*x", concat({sin_x, {0xDC, 0x4C, 0x24, 0xF8}})},
        {"sin(x)-x", concat({sin_x, {0xDC, 0x64, 0x24, 0xF8}})},
        {"x-sin(x)", concat({sin_x, {0xDC, 0x6C, 0x24, 0xF8}})},  // reversed: fsubr
        {"sin(x)/x", concat({sin_x, {0xDC, 0x74, 0x24, 0xF8}})},
        {"x/sin(x)", concat({sin_x, {0xDC, 0x7C, 0x24, 0xF8}})},  // reversed: fdivr
        {"sin(x)+cos(x)", concat({sin_x, load_x, {0xD9, 0xFF, 0xDE, 0xC1}})},
        {"sin(x)*cos(x)", concat({sin_x, load_x, {0xD9, 0xFF, 0xDE, 0xC9}})},
        {"sin(x)-cos(x)", concat({sin_x, load_x, {0xD9, 0xFF, 0xDE, 0xE9}})},
        {"sin(x)/cos(x)", concat({sin_x, load_x, {0xD9, 0xFF, 0xDE, 0xF9}})},
        {"abs(x)", concat({load_x, {0xD9, 0xE1}})},
        {"sqrt(x)", concat({load_x, {0xD9, 0xFA}})},
        {"tan(x)", concat({load_x, {0xD9, 0xF2, 0xDD, 0xD8}})},
    };
    for (const auto& c : cases) {
        const assembled a = assemble(c.text);
        ASSERT_GE(a.code.size(), entry.size() + c.body.size()) << c.text;
        // Every body starts after the 6-byte entry code.
        EXPECT_EQ(bytes(a.code.begin() + 6, a.code.begin() + 6 + static_cast<long>(c.body.size())), c.body) << c.text;
        EXPECT_EQ(a.code.size() % 8, 0u);
    }
    // A constant on the right of each operator: DC /digit with a RIP-relative constant.
    const std::pair<const char*, std::uint8_t> constant_forms[] = {
        {"sin(x)+3", 0x05}, {"sin(x)*3", 0x0D}, {"sin(x)-3", 0x25}, {"sin(x)/3", 0x35}};
    for (const auto& [text, modrm] : constant_forms) {
        const assembled a = assemble(text);
        // Entry 6 bytes plus the 6 of sin(x) puts the operator's instruction at offset 12.
        EXPECT_EQ(a.code[12], 0xDC) << text;
        EXPECT_EQ(a.code[13], modrm) << text;
    }
    // 3-x: the leaf 3 moves right and the node is reversed: fld x; fsubr [3].
    const assembled r = assemble("3-x");
    // Offsets: load to 10, fsubr to 16, exit to 27, padding to 32, so the displacement is 32 - 16
    // = 16.
    EXPECT_EQ(bytes(r.code.begin() + 6, r.code.begin() + 16), concat({load_x, {0xDC, 0x2D, 16, 0, 0, 0}}));
    // atan loads 1.0 from the pool and divides with fpatan.
    const assembled t = assemble("atan(x)");
    // Load to 10, constant load to 16, fpatan to 18, exit to 29, padding to 32, giving
    // displacement 16.
    EXPECT_EQ(bytes(t.code.begin() + 6, t.code.begin() + 18), concat({load_x, {0xDD, 0x05, 16, 0, 0, 0}, {0xD9, 0xF3}}));
    EXPECT_EQ(bytes(t.code.end() - 8, t.code.end()), double_bytes(1.0));
}

std::vector<double> constants_of(const assembled& a, std::size_t count)
{
    std::vector<double> out(count);
    // The pool is the last 8 * count bytes of the code.
    std::memcpy(out.data(), &a.code[a.code.size() - 8 * count], 8 * count);
    return out;
}

unsigned pool_bucket(double v)
{
    const auto b = std::bit_cast<std::uint64_t>(v);
    // Adds the two 32-bit halves of the bits, doubles the sum and multiplies with 32-bit wrap.
    // Shifting by 26 keeps the top 6 bits, a bucket from 0 to 63, which the test expects the
    // assembler to sort by.
    return (2u * (static_cast<std::uint32_t>(b) + static_cast<std::uint32_t>(b >> 32)) * 2654435769u) >> 26;
}

TEST(ExprCode, ConstantsLaidOutByBucketNewestFirst)
{
    // Three constants, placed by bucket order rather than by first use.
    const std::vector<double> three = constants_of(assemble("sin(x)*3+sin(x)*5+7"), 3);
    EXPECT_LE(pool_bucket(three[0]), pool_bucket(three[1]));
    EXPECT_LE(pool_bucket(three[1]), pool_bucket(three[2]));
    std::vector<double> sorted = three;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<double>{3, 5, 7}));

    // Two constants of one bucket: the later one first.
    int a = 1, b = 2;
    // Searches for the smallest b that shares a bucket with some earlier a. Both loops step once
    // more after finding it, hence the decrements.
    for (bool found = false; !found; ++b)
        for (a = 1; a < b && !found; ++a) found = pool_bucket(a) == pool_bucket(b);
    --a, --b;
    const std::string text = "sin(x)*" + std::to_string(a) + "+sin(x)*" + std::to_string(b);
    // Within one bucket the later constant b comes before a.
    EXPECT_EQ(constants_of(assemble(text.c_str()), 2), (std::vector<double>{double(b), double(a)})) << text;
}

// Data pieces after the return and the padding (padding is never 8 bytes long).
std::size_t pool_size(const assembled& a)
{
    std::size_t count = 0;
    // Counts 8-byte pieces from the end and stops at the padding or the one-byte return before it.
    for (std::size_t i = a.ends.size() - 1; i > 0 && a.ends[i] - a.ends[i - 1] == 8; --i) ++count;
    return count;
}

TEST(ExprCode, FoldingMergesConstantsIntoChains)
{
    // Formula, and the pool it leaves: merged chains keep one constant.
    struct tcase {
        const char* text;
        std::vector<double> pool;
    };
    const tcase cases[] = {
        {"(x+2)+3", {5}},
        {"(x*4)/2", {2}},
        {"2-3", {-1}},
        {"sqrt(16)/(1+1)", {2}},
        {"(3-x)+1", {4}},       // into the minuend of a reversed subtraction
        {"2/(x/4)", {2, 4}},    // c / p is never offered to operands: 2 and 4 stay apart
    };
    for (const auto& c : cases) {
        const assembled a = assemble(c.text);
        std::vector<double> pool = constants_of(a, c.pool.size());
        std::vector<double> expected = c.pool;
        std::sort(pool.begin(), pool.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(pool, expected) << c.text;
        EXPECT_EQ(pool_size(a), c.pool.size()) << c.text;
    }
}

// ---- values ----

int ulps_apart(double a, double b)
{
    // Two NaNs count as equal and one NaN as infinitely far. Unequal values of opposite sign are
    // never close, while +0 and -0 already returned 0 above.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT32_MAX;
    if (a == b) return 0;
    if (std::signbit(a) != std::signbit(b)) return INT32_MAX;
    // For same-sign finite doubles, the difference of the magnitudes' bit patterns counts the
    // representable values between them. It is clamped to INT32_MAX.
    const auto ia = std::bit_cast<std::int64_t>(std::fabs(a));
    const auto ib = std::bit_cast<std::int64_t>(std::fabs(b));
    const std::int64_t d = ia > ib ? ia - ib : ib - ia;
    return d > INT32_MAX ? INT32_MAX : static_cast<int>(d);
}

struct formula_case {
    const char* text;
    std::function<double(double)> plain;
};

const double pi = 3.141592653589793;

// Each formula paired with the same arithmetic in plain C++. Entries such as "x+1)", "2x" and "x
// y" expect the text after the first complete formula to be ignored.
const formula_case formula_cases[] = {
    {"x", [](double x) { return x; }},
    {"2*x+sin(x)", [](double x) { return 2 * x + std::sin(x); }},
    {"x*2+2", [](double x) { return x * 2 + 2; }},
    {"cos(0)", [](double) { return 1.0; }},
    {"3-x", [](double x) { return 3 - x; }},
    {"x-1+2", [](double x) { return x + 1; }},
    {"0-x", [](double x) { return -x; }},
    {"tan(x)+sin(x)", [](double x) { return std::tan(x) + std::sin(x); }},
    {"x/0", [](double x) { return x / 0.0; }},
    {"abs(x)", [](double x) { return std::fabs(x); }},
    {"cos(x)", [](double x) { return std::cos(x); }},
    {"atan(x)", [](double x) { return std::atan(x); }},
    {"tan(x)", [](double x) { return std::tan(x); }},
    {"sin(x)", [](double x) { return std::sin(x); }},
    {"sqrt(x)", [](double x) { return std::sqrt(x); }},
    {"sqrt(abs(x))*atan(x)", [](double x) { return std::sqrt(std::fabs(x)) * std::atan(x); }},
    {"x*-1", [](double x) { return -x; }},
    {"x--1", [](double x) { return x + 1; }},
    {"x-+1.5", [](double x) { return x - 1.5; }},
    {"-2*x", [](double x) { return -2 * x; }},
    {"-.5e1+x", [](double x) { return x - 5; }},
    {"+3/x", [](double x) { return 3 / x; }},
    {"x+1)", [](double x) { return x + 1; }},
    {"2x", [](double) { return 2.0; }},
    {"x y", [](double x) { return x; }},
    {"x\t+\n1", [](double x) { return x + 1; }},
    {"sin (x)", [](double x) { return std::sin(x); }},
    {"(x+2)+3", [](double x) { return x + 5; }},
    {"(x*4)/2", [](double x) { return x * 2; }},
    {"2/(x*4)", [](double x) { return 0.5 / x; }},
    {"1-(x-3)", [](double x) { return 4 - x; }},
    {"10/(x/2)", [](double x) { return 20 / x; }},
    {"(1-x)*(x+2)/(3-x)", [](double x) { return (1 - x) * (x + 2) / (3 - x); }},
    {"x*x*x-x/3", [](double x) { return x * x * x - x / 3; }},
    {"sin(x*3.5+1)*cos(x/2)+2", [](double x) { return std::sin(x * 3.5 + 1) * std::cos(x / 2) + 2; }},
    {"atan(x)/(1+x*x)", [](double x) { return std::atan(x) / (1 + x * x); }},
    {"- 2", [](double) { return -2.0; }},
    {"1e2*x", [](double x) { return 100 * x; }},
    {"x*.5", [](double x) { return x * 0.5; }},
};

TEST(ExprValues, CodeTreeAndPlainArithmeticAgree)
{
    // Arguments away from cancellations, where extended and double intermediates part ways.
    const double args[] = {-2.5, -0.75, 0.3, 1.0, 1.7, 2.3, 7.25};
    for (const auto& c : formula_cases) {
        // 42 is a marker: success must leave the error untouched.
        int error = 42;
        expr_fn f = expr_compile(c.text, &error);
        ASSERT_NE(f, nullptr) << c.text << " error " << error;
        EXPECT_EQ(error, 42) << "untouched on success";
        expr_tree tree = expr_fold_text(c.text, &error);
        ASSERT_TRUE(tree) << c.text;
        for (double x : args) {
            const double code = f(x);
            EXPECT_TRUE(fpu_stack_empty()) << c.text;
            const double fpu = static_cast<double>(expr_evaluate_fpu(*tree, x));
            // The compiled code must match the tree's FPU evaluation bit for bit, but need only
            // come within 4 ulps of the double evaluations.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(code), std::bit_cast<std::uint64_t>(fpu)) << c.text << " at " << x;
            EXPECT_LE(ulps_apart(code, expr_evaluate(*tree, x)), 4) << c.text << " at " << x;
            EXPECT_LE(ulps_apart(code, c.plain(x)), 4) << c.text << " at " << x << ": " << code << " vs " << c.plain(x);
        }
        expr_release(f);
    }
}

TEST(ExprValues, PiIsNoName)
{
    int error = 0;
    // pi is defined in this file but is not a name the parser accepts.
    EXPECT_EQ(expr_compile("sin(pi)", &error), nullptr);
    EXPECT_EQ(error, expr_parse_error);
}

TEST(ExprErrors, Codes)
{
    struct tcase {
        const char* text;
        int error;
    };
    // Evaluation errors come from folding constant parts such as 1/0 or sqrt(-4). A leading minus
    // is accepted only on a number ("-2*x"), so "-x" and "-(x)" fail to parse.
    const tcase cases[] = {
        {"1/0", expr_evaluation_error},
        {"sqrt(-4)", expr_evaluation_error},
        {"x*(2+sqrt(0-1))", expr_evaluation_error},
        {"(x*2)/0", expr_evaluation_error},  // 0 merged into the chain: 2/0
        {"x+1/(3-3)", expr_evaluation_error},
        {"-x", expr_parse_error},
        {"-(x)", expr_parse_error},
        {"", expr_parse_error},
        {"   ", expr_parse_error},
        {"foo", expr_parse_error},
        {"X", expr_parse_error},
        {"sin", expr_parse_error},
        {"sin x", expr_parse_error},
        {"sinx", expr_parse_error},
        {"(x", expr_parse_error},
        {"sin(x", expr_parse_error},
        {"x+", expr_parse_error},
        {"x*", expr_parse_error},
        {"x+*2", expr_parse_error},
        {".", expr_parse_error},
        {")", expr_parse_error},
    };
    for (const auto& c : cases) {
        int error = 0;
        expr_fn f = expr_compile(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
        // A null function goes exactly with a nonzero code.
        EXPECT_EQ(f == nullptr, c.error != 0) << c.text;
        expr_release(f);
    }
}

std::string right_nested_sines(int n, const std::string& innermost = "sin(x)")
{
    std::string s = innermost;
    // n = 2 gives "sin(x)+(sin(x))". Each bracket on the right keeps the left sine on the stack,
    // so n levels need n registers, and the limit is 8.
    for (int i = 1; i < n; ++i) s = "sin(x)+(" + s + ")";
    return s;
}

TEST(ExprErrors, FormulasBeyondEightRegistersAreRefused)
{
    int error = 0;
    expr_fn eight = expr_compile(right_nested_sines(8).c_str(), &error);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight(0.5), 8 * std::sin(0.5));
    EXPECT_TRUE(fpu_stack_empty());
    expr_release(eight);
    EXPECT_EQ(expr_compile(right_nested_sines(9).c_str(), &error), nullptr);
    EXPECT_EQ(error, expr_parse_error);
    // tan and atan need one register more than their operand.
    for (const char* f : {"tan(x)", "atan(x)"}) {
        // With tan or atan innermost, eight levels need nine registers and are refused, while
        // seven levels fit.
        EXPECT_EQ(expr_compile(right_nested_sines(8, f).c_str(), &error), nullptr) << f;
        expr_fn seven = expr_compile(right_nested_sines(7, f).c_str(), &error);
        ASSERT_NE(seven, nullptr) << f;
        EXPECT_TRUE(std::isfinite(seven(0.5)));
        EXPECT_TRUE(fpu_stack_empty());
        expr_release(seven);
    }
    // Left nesting needs two registers however long it is.
    std::string chain = "sin(x)";
    // Each step adds on the right of a finished left side, so only two registers are live.
    for (int i = 0; i < 100; ++i) chain = "(" + chain + ")+cos(x)";
    expr_fn long_chain = expr_compile(chain.c_str(), &error);
    ASSERT_NE(long_chain, nullptr);
    EXPECT_NEAR(long_chain(0.5), std::sin(0.5) + 100 * std::cos(0.5), 1e-12);
    expr_release(long_chain);
}

TEST(ExprErrors, HugeFormulasAreRefusedNotOverflowed)
{
    int error = 0;
    // Both 100000 nested brackets and 100000 additions must come back as parse errors.
    EXPECT_EQ(expr_compile((std::string(100000, '(') + "x").c_str(), &error), nullptr);
    EXPECT_EQ(error, expr_parse_error);
    std::string sum = "x";
    for (int i = 0; i < 100000; ++i) sum += "+x";
    error = 0;
    EXPECT_EQ(expr_compile(sum.c_str(), &error), nullptr);
    EXPECT_EQ(error, expr_parse_error);
}

TEST(ExprErrors, LastFailureWins)
{
    int error = 0;
    expr_compile("1/0", &error);
    expr_fn ok = expr_compile("x", &error);
    // A success does not clear the earlier failure's code, and the next failure overwrites it.
    EXPECT_EQ(error, expr_evaluation_error);
    expr_release(ok);
    expr_compile("-x", &error);
    EXPECT_EQ(error, expr_parse_error);
}

}  // namespace

namespace {

// In a child whose address space may not grow, the code's mapping cannot be made.
void compile_without_new_mappings()
{
    // Warm the heap first, so the compiler's own small lists fit in memory already mapped.
    void* warm = std::malloc(1 << 16);
    std::free(warm);
    // The first field of statm is the process size in pages. The limit assumes 4096-byte pages, so
    // any new mapping, including one for the code, fails.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!f || std::fscanf(f, "%lu", &pages) != 1) std::_Exit(4);
    std::fclose(f);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = pages * 4096;
    setrlimit(RLIMIT_AS, &limit);
    int error = 0;
    const expr_fn fn = expr_compile("2*x+sin(x)", &error);
    std::fprintf(stderr, "error %d\n", error);
    // _Exit ends the child without exit handlers. Code 3 means that compilation returned null.
    std::_Exit(fn == nullptr ? 3 : 0);
}

TEST(ExprErrors, NoMemoryForTheCode)
{
#if TAVELUNE_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer reserves the address space itself";
#endif
    // Threadsafe style runs the child in a re-executed process, so the limit does not touch the
    // test runner.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with 3 and report error code 3 on stderr.
    EXPECT_EXIT(compile_without_new_mappings(), ::testing::ExitedWithCode(3), "error 3");
}

}  // namespace
