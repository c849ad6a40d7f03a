#pragma once
// The formula compiler: one-variable formulas ("2*x+sin(x)") parsed into a tree, folded, and
// turned into x87 machine code that is called like any function of one double.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A compiled formula. The code lives in its own mapping and is never freed by the show.
using expr_fn = double (*)(double);

// Error codes, left untouched on success.
inline constexpr int expr_parse_error = 1;       // not a formula, or beyond the eight FPU registers
inline constexpr int expr_evaluation_error = 2;  // folding divided by zero or took sqrt of a negative
inline constexpr int expr_memory_error = 3;      // no memory for the code

expr_fn expr_compile(const char* text, int* error);
// Gives a compiled formula's memory back (tools, tests and fuzzers compile many).
void expr_release(expr_fn fn);

// The folded tree, for the tree evaluator.
class expr_node;
struct expr_tree_deleter {
    void operator()(expr_node* node) const;
};
using expr_tree = std::unique_ptr<expr_node, expr_tree_deleter>;

// Parses and folds like expr_compile (same error codes, except 3); null on failure.
expr_tree expr_fold_text(const char* text, int* error);
// Evaluates the folded tree in double precision: what a processor without the x87 unit computes.
double expr_evaluate(const expr_node& tree, double x);
// Evaluates the folded tree with the x87 unit's own arithmetic and instructions, value for value
// what the compiled code computes (x86-64 only).
long double expr_evaluate_fpu(const expr_node& tree, long double x);

// The code expr_compile would place in memory, position-independent, and where each piece ends.
// Returns false (and sets *error) where expr_compile would fail with 1 or 2.
bool expr_assemble(const char* text, int* error, std::vector<std::uint8_t>& bytes,
                   std::vector<std::size_t>* piece_ends);

// Entry and exit around every formula's code: the argument arrives in xmm0 and is kept in the
// red zone below the stack pointer, where every load of x reads it; the result goes back through
// the same eight bytes into xmm0.
inline constexpr std::uint8_t expr_entry_code[] = {0xF2, 0x0F, 0x11, 0x44, 0x24, 0xF8};  // movsd [rsp-8], xmm0
inline constexpr std::uint8_t expr_exit_code[] = {0xDD, 0x5C, 0x24, 0xF8,                // fstp qword [rsp-8]
                                                  0xF2, 0x0F, 0x10, 0x44, 0x24, 0xF8};   // movsd xmm0, [rsp-8]
