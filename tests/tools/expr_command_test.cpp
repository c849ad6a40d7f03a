/*
 * Calls the expr command's entry point in-process with argument lists, captures what it writes to
 * stdout through gtest, and checks that text along with the returned status.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

// The command entry points (named so the test pulls their files out of the library).
int velmora_expr_run(std::span<const std::string> args);

namespace {

struct result {
    int status;
    std::string out;
};

// Only stdout is captured, so anything the command writes to stderr is not part of out.
result run_expr(std::vector<std::string> args)
{
    testing::internal::CaptureStdout();
    const int status = velmora_expr_run(args);
    return {status, testing::internal::GetCapturedStdout()};
}

TEST(ExprCommand, PrintsValuesWithSeventeenDigits)
{
    // The first argument is the expression and each further one a value of x, so each value prints
    // one line: 2·1 + sin 1 gives 2.8414709848078967.
    const result r = run_expr({"2*x+sin(x)", "0", "1", "-0.5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0\n2.8414709848078967\n-1.479425538604203\n");
    EXPECT_EQ(run_expr({"x/0", "1", "-2"}).out, "inf\n-inf\n");
}

TEST(ExprCommand, ReportsErrors)
{
    // A leading minus is not accepted, and the result is reported as error 1.
    EXPECT_EQ(run_expr({"-x", "1"}).out, "error 1: parse error\n");
    // Dividing by the literal 0 gives error 2, whereas x/0 above prints infinities.
    EXPECT_EQ(run_expr({"1/0", "1"}).out, "error 2: evaluation error\n");
    EXPECT_EQ(run_expr({"sqrt(-4)", "1"}).status, 1);
    // A value that is not a number, or no values at all, is a usage error: status 2.
    EXPECT_EQ(run_expr({"x", "one"}).status, 2);
    EXPECT_EQ(run_expr({"x"}).status, 2);
}

TEST(ExprCommand, PrintsCodePieces)
{
    // -code prints hex bytes for the expression, several per line; the whole text must match
    // exactly.
    const result r = run_expr({"-code", "2*x+sin(x)"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "F2 0F 11 44 24 F8\n"
              "DD 44 24 F8\n"
              "DC 0D 18 00 00 00\n"
              "DD 44 24 F8\n"
              "D9 FE\n"
              "DE C1\n"
              "DD 5C 24 F8\n"
              "F2 0F 10 44 24 F8\n"
              "C3\n"
              "CC CC CC CC CC\n"
              "00 00 00 00 00 00 00 40\n");
    // An unparsable expression under -code reports the same error 1 as evaluation does.
    EXPECT_EQ(run_expr({"-code", "x+"}).out, "error 1: parse error\n");
}

}  // namespace
