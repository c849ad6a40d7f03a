// One call of a compiled formula against the tree evaluator and against the same arithmetic
// written in C++, over 1024 arguments per iteration (what the fog scene asks per frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "script/expr.h"

namespace {

struct formula {
    const char* text;
    double (*plain)(double);
};

constexpr formula formulas[] = {
    {"sin(x*3.5+1)*cos(x/2)+x*x/3", [](double x) { return std::sin(x * 3.5 + 1) * std::cos(x / 2) + x * x / 3; }},
    {"(1-x)*(x+2)/(3-x)", [](double x) { return (1 - x) * (x + 2) / (3 - x); }},
};

std::vector<double> arguments()
{
    std::vector<double> xs(1024);
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = -4.0 + 8.0 * static_cast<double>(i) / 1024.0;
    return xs;
}

template <typename F>
void run(benchmark::State& state, F&& f)
{
    const std::vector<double> xs = arguments();
    for (auto _ : state)
        for (double x : xs) benchmark::DoNotOptimize(f(x));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * xs.size()));
}

void compiled(benchmark::State& state)
{
    int error = 0;
    expr_fn f = expr_compile(formulas[state.range(0)].text, &error);
    // Called through a pointer the optimizer cannot see through, as the scenes do.
    benchmark::DoNotOptimize(f);
    run(state, f);
    expr_release(f);
}

void tree(benchmark::State& state)
{
    int error = 0;
    expr_tree t = expr_fold_text(formulas[state.range(0)].text, &error);
    run(state, [&](double x) { return expr_evaluate(*t, x); });
}

// The arithmetic known at compile time, so the optimizer inlines it into the loop.
template <int I>
void lambda(benchmark::State& state)
{
    run(state, [](double x) { return formulas[I].plain(x); });
}

}  // namespace

BENCHMARK(compiled)->Arg(0)->Arg(1);
BENCHMARK(tree)->Arg(0)->Arg(1);
BENCHMARK(lambda<0>);
BENCHMARK(lambda<1>);

BENCHMARK_MAIN();
