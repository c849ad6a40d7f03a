// Formulas on processors without the x87 code generator (WebAssembly): the folded tree is kept in
// one of a fixed number of slots, and the function handed out evaluates that slot's tree in
// double precision. The show keeps a compiled formula as a plain function pointer, and code
// cannot be made at run time here, so each slot has its own small function made by the compiler.
#if !defined(__x86_64__)
#include <array>
#include <cstddef>
#include <utility>

#include "script/expr.h"

namespace {

// The show holds a few dozen formulas at most; tools and tests give theirs back.
constexpr std::size_t slot_count = 128;
std::array<expr_tree, slot_count> slots;

template <std::size_t N>
double slot_value(double x)
{
    return expr_evaluate(*slots[N], x);
}

template <std::size_t... N>
constexpr std::array<expr_fn, sizeof...(N)> slot_functions(std::index_sequence<N...>)
{
    return {&slot_value<N>...};
}

constexpr std::array<expr_fn, slot_count> slot_fns = slot_functions(std::make_index_sequence<slot_count>{});

}  // namespace

expr_fn expr_compile(const char* text, int* error)
{
    expr_tree tree = expr_fold_text(text, error);
    if (!tree) return nullptr;
    for (std::size_t i = 0; i < slot_count; ++i) {
        if (slots[i]) continue;
        slots[i] = std::move(tree);
        return slot_fns[i];
    }
    *error = expr_memory_error;
    return nullptr;
}

void expr_release(expr_fn fn)
{
    for (std::size_t i = 0; i < slot_count; ++i)
        if (fn && slot_fns[i] == fn) slots[i].reset();
}
#endif
