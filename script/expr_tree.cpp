/*
 * Parses formula text into a tree of nodes, folds it, and supplies both the tree evaluators and
 * the x87 instruction pieces for each node. The parser builds nodes with expr_make and counts
 * them. Fold then returns a fresh tree in which constant arguments are evaluated and constants are
 * merged into neighbouring chains through the six expr_op singletons, which edit the new nodes in
 * place through absorb. expr_fold_text runs parse, fold and a register check in that order and
 * hands the result out as an expr_tree. Emitting walks the folded tree left first, pushing code
 * pieces and adding constants to the pool.
 */
#include "script/expr_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "script/reader.h"

// ---- the six merge operations ----

namespace {

// Each op records its class (0 additive, 1 multiplicative) and whether the constant is on the
// right. Chains accept only ops with the constant on the right, so sub_from and div_into merge
// only into constants.
struct op_add final : expr_op {
    constexpr op_add() : expr_op(0, true) {}
    bool apply(double& p, double c) const override { return p = p + c, true; }
};
struct op_sub final : expr_op {
    constexpr op_sub() : expr_op(0, true) {}
    bool apply(double& p, double c) const override { return p = p - c, true; }
};
// c - p: the constant is the minuend, so a constant left of a plain subtraction merges into its
// right operand this way.
struct op_sub_from final : expr_op {
    constexpr op_sub_from() : expr_op(0, false) {}
    bool apply(double& p, double c) const override { return p = c - p, true; }
};
struct op_mul final : expr_op {
    constexpr op_mul() : expr_op(1, true) {}
    bool apply(double& p, double c) const override { return p = p * c, true; }
};
struct op_div final : expr_op {
    constexpr op_div() : expr_op(1, true) {}
    bool apply(double& p, double c) const override
    {
        // A zero divisor refuses the merge, so folding x/0 reports an error instead of building a
        // division by zero.
        if (c == 0) return false;
        return p = p / c, true;
    }
};
struct op_div_into final : expr_op {
    constexpr op_div_into() : expr_op(1, false) {}
    bool apply(double& p, double c) const override
    {
        // c / p with p zero fails the same way. In 1/(2-2) the divisor first folds to the constant
        // 0, then this refuses it.
        if (p == 0) return false;
        return p = c / p, true;
    }
};

// The single instances behind the exported references below; apply is const, so one instance
// serves every fold.
const op_add the_add;
const op_sub the_sub;
const op_sub_from the_sub_from;
const op_mul the_mul;
const op_div the_div;
const op_div_into the_div_into;

}  // namespace

const expr_op& expr_op_add = the_add;
const expr_op& expr_op_sub = the_sub;
const expr_op& expr_op_sub_from = the_sub_from;
const expr_op& expr_op_mul = the_mul;
const expr_op& expr_op_div = the_div;
const expr_op& expr_op_div_into = the_div_into;

// ---- leaves ----

node_ptr expr_const::fold(bool&) const { return expr_make<expr_const>(v_); }

bool expr_const::absorb(const expr_op& op, double c, bool& error)
{
    // Works on a copy so a failed merge leaves v_ untouched, and sets error so the caller abandons
    // the whole fold.
    double p = v_;
    if (!op.apply(p, c)) return error = true, false;
    v_ = p;
    return true;
}

void expr_const::emit(piece_list& code, const_pool& pool) const
{
    // The constant goes through the pool, so equal bit patterns share one 8-byte slot addressed by
    // the displacement.
    code.push_back(code_instruction(0x05DD, 2, pool.add(v_)));  // fld qword [rip+constant]
}

node_ptr expr_var::fold(bool&) const { return expr_make<expr_var>(); }

void expr_var::emit(piece_list& code, const_pool&) const
{
    // x is not held in a register; each use loads it again from memory, which is why a leaf right
    // operand adds nothing to a chain's register count.
    code.push_back(code_instruction(0xF82444DD, 4));  // fld qword [rsp-8]
}

// ---- functions ----

node_ptr expr_func::fold(bool& error) const
{
    // Children fold first; a null result already carries the error state and is passed up.
    node_ptr child = child_->fold(error);
    if (!child) return nullptr;
    double v;
    // A constant argument is computed now with the double library function, so sqrt(-4) makes
    // evaluate fail and the fold reports an error. Otherwise make rebuilds the same concrete
    // function around the folded child.
    if (child->get_constant(v)) {
        double out;
        if (!evaluate(v, out)) return error = true, nullptr;
        return expr_make<expr_const>(out);
    }
    return make(std::move(child));
}

void expr_func::emit(piece_list& code, const_pool& pool) const
{
    // The child's code leaves its value on top of the stack, and the function's opcodes then work
    // on that register.
    child_->emit(code, pool);
    opcode(code, pool);
}

// The child needs its own count; the function holds one value plus any extra it pushes, so atan
// and tan need at least two.
int expr_func::registers() const { return std::max(child_->registers(), 1 + extra_registers()); }

namespace {

// The x87 instructions themselves, so the FPU evaluator computes what the code computes.
#if defined(__x86_64__) || defined(__i386__)
long double fpu_abs(long double v) { asm("fabs" : "+t"(v)); return v; }
long double fpu_cos(long double v) { asm("fcos" : "+t"(v)); return v; }
long double fpu_sin(long double v) { asm("fsin" : "+t"(v)); return v; }
long double fpu_sqrt(long double v) { asm("fsqrt" : "+t"(v)); return v; }
// fptan leaves 1.0 above the tangent; popping it leaves the tangent in the operand register,
// matching the emitted pair.
long double fpu_tan(long double v) { asm("fptan\n\tfstp %%st(0)" : "+t"(v)); return v; }
// fld1 moves v to st1 and puts 1.0 in st0, so fpatan gives atan(v / 1) and pops back to one
// register.
long double fpu_atan(long double v) { asm("fld1\n\tfpatan" : "+t"(v)); return v; }
#else
// Elsewhere the long double library functions compute the same operations.
long double fpu_abs(long double v) { return std::fabs(v); }
long double fpu_cos(long double v) { return std::cos(v); }
long double fpu_sin(long double v) { return std::sin(v); }
long double fpu_sqrt(long double v) { return std::sqrt(v); }
long double fpu_tan(long double v) { return std::tan(v); }
long double fpu_atan(long double v) { return std::atan(v); }
#endif

// Supplies make for each function by constructing Self, so fold rebuilds a node of the same
// concrete class without a switch.
template <typename Self>
struct func_base : expr_func {
    using expr_func::expr_func;
    node_ptr make(node_ptr child) const override { return expr_make<Self>(std::move(child)); }
};

struct expr_abs final : func_base<expr_abs> {
    using func_base::func_base;
    bool evaluate(double in, double& out) const override { return out = std::fabs(in), true; }
    void opcode(piece_list& code, const_pool&) const override { code.push_back(code_instruction(0xE1D9, 2)); }
    long double apply_fpu(long double v) const override { return fpu_abs(v); }
    double apply(double v) const override { return std::fabs(v); }
};

struct expr_cos final : func_base<expr_cos> {
    using func_base::func_base;
    bool evaluate(double in, double& out) const override { return out = std::cos(in), true; }
    void opcode(piece_list& code, const_pool&) const override { code.push_back(code_instruction(0xFFD9, 2)); }
    long double apply_fpu(long double v) const override { return fpu_cos(v); }
    double apply(double v) const override { return std::cos(v); }
};

struct expr_atan final : func_base<expr_atan> {
    using func_base::func_base;
    bool evaluate(double in, double& out) const override { return out = std::atan(in), true; }
    void opcode(piece_list& code, const_pool& pool) const override
    {
        // fpatan needs a second operand; 1.0 comes from the pool and occupies one more register,
        // counted by extra_registers.
        code.push_back(code_instruction(0x05DD, 2, pool.add(1.0)));  // fld qword [1.0]
        code.push_back(code_instruction(0xF3D9, 2));                 // fpatan: atan(st1 / st0), pop
    }
    long double apply_fpu(long double v) const override { return fpu_atan(v); }
    double apply(double v) const override { return std::atan(v); }
    int extra_registers() const override { return 1; }
};

struct expr_tan final : func_base<expr_tan> {
    using func_base::func_base;
    bool evaluate(double in, double& out) const override { return out = std::tan(in), true; }
    void opcode(piece_list& code, const_pool&) const override
    {
        code.push_back(code_instruction(0xF2D9, 2));  // fptan pushes 1.0 above the tangent
        code.push_back(code_instruction(0xD8DD, 2));  // fstp st(0) drops it
    }
    long double apply_fpu(long double v) const override { return fpu_tan(v); }
    double apply(double v) const override { return std::tan(v); }
    int extra_registers() const override { return 1; }
};

struct expr_sin final : func_base<expr_sin> {
    using func_base::func_base;
    bool evaluate(double in, double& out) const override { return out = std::sin(in), true; }
    void opcode(piece_list& code, const_pool&) const override { code.push_back(code_instruction(0xFED9, 2)); }
    long double apply_fpu(long double v) const override { return fpu_sin(v); }
    double apply(double v) const override { return std::sin(v); }
};

struct expr_sqrt final : func_base<expr_sqrt> {
    using func_base::func_base;
    bool evaluate(double in, double& out) const override
    {
        // Only fold-time evaluation refuses negatives; apply and the emitted fsqrt take any input.
        if (in < 0) return false;
        return out = std::sqrt(in), true;
    }
    void opcode(piece_list& code, const_pool&) const override { code.push_back(code_instruction(0xFAD9, 2)); }
    long double apply_fpu(long double v) const override { return fpu_sqrt(v); }
    double apply(double v) const override { return std::sqrt(v); }
};

}  // namespace

// ---- two-operand chains ----

node_ptr expr_chain::fold(bool& error) const
{
    // Both sides fold before any merging, so absorb edits these new subtrees in place and never
    // the tree being folded.
    node_ptr l = left_->fold(error);
    if (!l) return nullptr;
    node_ptr r = right_->fold(error);
    if (!r) return nullptr;
    double a, b;
    // A left constant is offered to the right subtree with the op that keeps it on the left. For 2
    // - x that is sub_from, which x refuses, so the node continues below.
    if (l->get_constant(a) && r->absorb(op_for_left_constant(), a, error)) return r;
    if (!error && r->get_constant(b) && l->absorb(op_for_right_constant(), b, error)) return l;
    // Either absorb may have refused with error set, as when 1/(2-2) reaches div_into with 0; the
    // whole fold then yields null.
    if (error) return nullptr;
    // A leaf goes to the right, where the code reads it straight from memory.
    if (l->is_leaf()) return rebuild_swapped(std::move(r), std::move(l));
    // Here the left side is no leaf and the order stays. In the swap just above, 2 - x becomes a
    // reversed sub with x left and 2 right, still meaning 2 - x, with 2 read from memory.
    return rebuild(std::move(l), std::move(r));
}

void expr_chain::emit(piece_list& code, const_pool& pool) const
{
    // The left operand's code runs first and leaves its value on top; the right operand is then
    // combined with it in one of three ways.
    left_->emit(code, pool);
    const std::uint8_t digit = memory_opcode();
    double c;
    if (right_->get_constant(c)) {
        // The /digit goes into bits 3-5 of the second byte beside the rip-relative form; for fsub,
        // digit 4 gives 0x05 | 0x20 = 0x25, so the bytes are DC 25 followed by the constant's
        // displacement.
        code.push_back(code_instruction(0xDC | (0x05u | digit << 3) << 8, 2, pool.add(c)));  // fop qword [rip+c]
    } else if (right_->is_leaf()) {
        // A leaf that is not a constant is x, read from its stack slot with the same /digit in the
        // rsp-based form, so no register is pushed.
        code.push_back(code_instruction(0xF82400DCu | (0x44u | digit << 3) << 8, 4));       // fop qword [rsp-8]
    } else {
        // A compound right operand is computed onto the stack above the left value, and a popping
        // DE form combines the two.
        right_->emit(code, pool);
        code.push_back(code_instruction(stack_opcode(), 2));
    }
}

int expr_chain::registers() const
{
    // A leaf right operand is read from memory, so only the left side counts; otherwise the right
    // side runs while the left value holds one register. (x+1)*(x+2) folds each sum to need 1, and
    // the product needs max(1, 1+1) = 2.
    const int l = left_->registers();
    return right_->is_leaf() ? l : std::max(l, 1 + right_->registers());
}

bool expr_commutative::absorb(const expr_op& op, double c, bool& error)
{
    // Clears the flag first so a plain refusal reports no error. Only an op of the same class with
    // the constant on the right merges: the folded 3 + x offers add 4 to its operands, x refuses,
    // and the constant 3 becomes 7.
    error = false;
    if (op.op_class != op_class() || !op.constant_on_right) return false;
    if (right_->absorb(op, c, error)) return true;
    return !error && left_->absorb(op, c, error);
}

bool expr_ordered::absorb(const expr_op& op, double c, bool& error)
{
    error = false;
    if (op.op_class != op_class() || !op.constant_on_right) return false;
    // Only the operand that enters unnegated takes the constant: the left one normally, the right
    // one when reversed. (2 - x) - 4 folds the inner node to a reversed sub with 2 on the right,
    // which takes sub 4 and becomes -2 - x.
    return (reversed_ ? right_ : left_)->absorb(op, c, error);
}

namespace {

struct expr_add final : expr_commutative {
    using expr_commutative::expr_commutative;
    const expr_op& own_op() const override { return expr_op_add; }
    node_ptr make(node_ptr l, node_ptr r) const override { return expr_make<expr_add>(std::move(l), std::move(r)); }
    double apply(double a, double b) const override { return a + b; }
    long double apply_fpu(long double a, long double b) const override { return a + b; }
    std::uint16_t stack_opcode() const override { return 0xC1DE; }  // faddp st(1), st
    std::uint8_t memory_opcode() const override { return 0; }       // fadd
    // Must match the op_class of this node's ops, 0 for additive and 1 for multiplicative, since
    // absorb merges only within one class.
    int op_class() const override { return 0; }
};

struct expr_mul final : expr_commutative {
    using expr_commutative::expr_commutative;
    const expr_op& own_op() const override { return expr_op_mul; }
    node_ptr make(node_ptr l, node_ptr r) const override { return expr_make<expr_mul>(std::move(l), std::move(r)); }
    double apply(double a, double b) const override { return a * b; }
    long double apply_fpu(long double a, long double b) const override { return a * b; }
    std::uint16_t stack_opcode() const override { return 0xC9DE; }  // fmulp st(1), st
    std::uint8_t memory_opcode() const override { return 1; }       // fmul
    int op_class() const override { return 1; }
};

struct expr_sub final : expr_ordered {
    using expr_ordered::expr_ordered;
    node_ptr make(node_ptr l, node_ptr r, bool rev) const override { return expr_make<expr_sub>(std::move(l), std::move(r), rev); }
    // reversed computes right minus left, so fold can put a leaf on the right without changing the
    // value.
    double apply(double a, double b) const override { return reversed_ ? b - a : a - b; }
    long double apply_fpu(long double a, long double b) const override { return reversed_ ? b - a : a - b; }
    std::uint16_t stack_opcode() const override { return reversed_ ? 0xE1DE : 0xE9DE; }  // fsubrp / fsubp
    std::uint8_t memory_opcode() const override { return reversed_ ? 5 : 4; }            // fsubr / fsub
    // A right constant of a plain sub merges as p - c; in a reversed node the right operand is the
    // minuend, so it merges as c - p.
    const expr_op& op_for_right_constant() const override { return reversed_ ? expr_op_sub_from : expr_op_sub; }
    const expr_op& op_for_left_constant() const override { return reversed_ ? expr_op_sub : expr_op_sub_from; }
    int op_class() const override { return 0; }
};

struct expr_div final : expr_ordered {
    using expr_ordered::expr_ordered;
    node_ptr make(node_ptr l, node_ptr r, bool rev) const override { return expr_make<expr_div>(std::move(l), std::move(r), rev); }
    double apply(double a, double b) const override { return reversed_ ? b / a : a / b; }
    long double apply_fpu(long double a, long double b) const override { return reversed_ ? b / a : a / b; }
    std::uint16_t stack_opcode() const override { return reversed_ ? 0xF1DE : 0xF9DE; }  // fdivrp / fdivp
    std::uint8_t memory_opcode() const override { return reversed_ ? 7 : 6; }            // fdivr / fdiv
    // The same pairing for division: a constant divisor merges as p / c, a constant dividend as c
    // / p, swapped when reversed.
    const expr_op& op_for_right_constant() const override { return reversed_ ? expr_op_div_into : expr_op_div; }
    const expr_op& op_for_left_constant() const override { return reversed_ ? expr_op_div : expr_op_div_into; }
    int op_class() const override { return 1; }
};

// ---- expr_symbols ----

struct expr_symbol {
    const char* name;
    std::uint8_t code;  // 1 abs, 2 cos, 3 atan, 4 tan, 5 sin, 6 sqrt, 7 x
    std::uint8_t length;
    const expr_symbol* next;
};

constexpr int symbol_x = 7;

// Needs n of at least 1; next calls it only after a letter. Mixes the last, middle and first
// characters and keeps the top five bits of the 32-bit product, giving 0..31 for the 32 buckets;
// for "atan" the indices are 3, 2 and 0.
unsigned symbol_bucket(const char* name, std::size_t n)
{
    const auto c = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i])); };
    const std::uint32_t key = c(n - 1) * 65536u + c(n / 2) * 256u + c(0);
    return (key * 2654435769u) >> 27;
}

struct symbol_table {
    expr_symbol entries[7] = {{"abs", 1, 3, nullptr}, {"cos", 2, 3, nullptr},  {"atan", 3, 4, nullptr},
                              {"tan", 4, 3, nullptr}, {"sin", 5, 3, nullptr},  {"sqrt", 6, 4, nullptr},
                              {"x", symbol_x, 1, nullptr}};
    const expr_symbol* buckets[32] = {};

    // Each entry is pushed onto the head of its bucket's chain, so in a shared bucket a later
    // entry is found first.
    symbol_table()
    {
        for (auto& e : entries) {
            const unsigned b = symbol_bucket(e.name, e.length);
            e.next = buckets[b];
            buckets[b] = &e;
        }
    }

    // Length is compared before the bytes, so a prefix or a longer run of letters never matches.
    const expr_symbol* find(const char* name, std::size_t n) const
    {
        for (const expr_symbol* e = buckets[symbol_bucket(name, n)]; e; e = e->next)
            if (e->length == n && std::memcmp(e->name, name, n) == 0) return e;
        return nullptr;
    }
};

// Built once during static initialisation and only read afterwards.
const symbol_table expr_symbols;

// Code 6 falls to the default; code 7 never arrives, since next gives it kind 'x'.
node_ptr make_function(int code, node_ptr child)
{
    switch (code) {
    case 1: return expr_make<expr_abs>(std::move(child));
    case 2: return expr_make<expr_cos>(std::move(child));
    case 3: return expr_make<expr_atan>(std::move(child));
    case 4: return expr_make<expr_tan>(std::move(child));
    case 5: return expr_make<expr_sin>(std::move(child));
    default: return expr_make<expr_sqrt>(std::move(child));
    }
}

// ---- parser ----

// Limits that keep the recursive parse, fold and emit within a thread's stack; formulas in data
// files are single tokens of at most 1023 characters and stay far below them.
constexpr int max_nodes = 2048;
constexpr int max_nesting = 256;

class parser {
public:
    // Reads the first token, so kind_ always describes the token not yet consumed.
    explicit parser(const char* text) : p_(text) { next(); }

    // Left-associative: a - b - c builds (a - b) - c, from terms that bind tighter.
    node_ptr formula()
    {
        node_ptr t = term();
        // Stops at the first token that is not + or -; trailing tokens are left unread, and a null
        // t from a failed term ends the loop.
        while (t && (kind_ == '+' || kind_ == '-')) {
            const char op = kind_;
            next();
            node_ptr r = term();
            if (!r) return nullptr;
            t = op == '+' ? node(expr_make<expr_add>(std::move(t), std::move(r)))
                          : node(expr_make<expr_sub>(std::move(t), std::move(r), false));
        }
        return t;
    }

private:
    // Token kinds: the operator or bracket character itself, 'n' number, 'f' function, 'x', or 0
    // for anything that is no token of the language (including the end of the text).
    const char* p_;
    char kind_ = 0;
    double number_ = 0;
    int function_ = 0;
    int nodes_ = 0;
    int nesting_ = 0;

    // Skips spaces and the characters tab through carriage return. A number counts only when the
    // reader reports a nonzero prefix. A run of lowercase letters is consumed whole; if it is no
    // symbol, kind_ stays 0, so sinx fails instead of reading sin.
    void next()
    {
        while (*p_ == ' ' || (*p_ >= '\t' && *p_ <= '\r')) ++p_;
        const char c = *p_;
        kind_ = 0;
        if (c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')') {
            kind_ = c;
            ++p_;
        } else if ((c >= '0' && c <= '9') || c == '.') {
            if (const std::size_t n = script_decimal_prefix(p_, false)) {
                number_ = script_decimal_value(p_, n);
                kind_ = 'n';
                p_ += n;
            }
        } else if (c >= 'a' && c <= 'z') {
            const char* start = p_;
            while (*p_ >= 'a' && *p_ <= 'z') ++p_;
            if (const expr_symbol* s = expr_symbols.find(start, static_cast<std::size_t>(p_ - start))) {
                // x and the functions share the table; function_ keeps the code for factor.
                kind_ = s->code == symbol_x ? 'x' : 'f';
                function_ = s->code;
            }
        }
    }

    node_ptr node(node_ptr n)
    {
        // Over the limit the new node is dropped and null returned, which every caller treats as
        // failure; a null from a failed allocation passes through the same way.
        if (++nodes_ > max_nodes) return nullptr;
        return n;
    }

    node_ptr term()
    {
        node_ptr t = factor();
        while (t && (kind_ == '*' || kind_ == '/')) {
            const char op = kind_;
            next();
            node_ptr r = factor();
            if (!r) return nullptr;
            t = op == '*' ? node(expr_make<expr_mul>(std::move(t), std::move(r)))
                          : node(expr_make<expr_div>(std::move(t), std::move(r), false));
        }
        return t;
    }

    node_ptr bracketed()
    {
        // nesting_ is decremented only after a successful close; a failure ends the whole parse,
        // so the count is not restored.
        if (kind_ != '(' || ++nesting_ > max_nesting) return nullptr;
        next();
        node_ptr f = formula();
        if (!f || kind_ != ')') return nullptr;
        next();
        --nesting_;
        return f;
    }

    node_ptr factor()
    {
        switch (kind_) {
        case 'f': {
            const int code = function_;
            next();
            // A function name must be followed by a bracketed argument, so sin x fails.
            node_ptr child = bracketed();
            if (!child) return nullptr;
            return node(make_function(code, std::move(child)));
        }
        case 'x': next(); return node(expr_make<expr_var>());
        case '(': return bracketed();
        case '+':
        case '-': {
            // A sign is accepted only directly before a number and becomes part of the constant:
            // -3 parses, while -x and -(x) fail.
            const bool negative = kind_ == '-';
            next();
            if (kind_ != 'n') return nullptr;
            const double v = negative ? -number_ : number_;
            next();
            return node(expr_make<expr_const>(v));
        }
        case 'n': {
            const double v = number_;
            next();
            return node(expr_make<expr_const>(v));
        }
        // Any other token, including the end of the text, ends the parse with null.
        default: return nullptr;
        }
    }
};

}  // namespace

node_ptr expr_parse(const char* text) { return parser(text).formula(); }

void expr_tree_deleter::operator()(expr_node* node) const { delete node; }

expr_tree expr_fold_text(const char* text, int* error)
{
    node_ptr parsed = expr_parse(text);
    // Syntax errors, the node and nesting limits and failed allocations all report as a parse
    // error.
    if (!parsed) return *error = expr_parse_error, nullptr;
    bool failed = false;
    // Any null fold counts as an evaluation error, whether a merge or domain check set failed or a
    // node allocation came back null.
    node_ptr folded = parsed->fold(failed);
    if (!folded) return *error = expr_evaluation_error, nullptr;
    // The code keeps every pending value in the eight x87 registers; a formula that needs more
    // would silently compute garbage, so it is refused.
    if (folded->registers() > 8) return *error = expr_parse_error, nullptr;
    // Ownership passes from the unique_ptr to expr_tree, whose deleter is defined above.
    return expr_tree(folded.release());
}

// Walks the tree in double precision, with no code generated.
double expr_evaluate(const expr_node& tree, double x) { return tree.value(x); }

// The same walk in long double through the x87 helpers, so its results follow the emitted
// instructions.
long double expr_evaluate_fpu(const expr_node& tree, long double x) { return tree.value_fpu(x); }
