#pragma once
// The formula tree: constants, the variable, six functions and four two-operand chains, each a
// class with virtual operations. Folding builds a new tree in which constants are merged into
// their neighbours and leaf operands sit on the right, where the code can take them from memory.
#include <cstdint>
#include <memory>
#include <vector>

#include "script/expr.h"
#include "script/expr_code.h"

using node_ptr = std::unique_ptr<expr_node>;
using piece_list = std::vector<code_piece>;

// A way of merging a constant c into a value p: p + c, p - c, c - p, p * c, p / c, c / p.
class expr_op {
public:
    constexpr expr_op(int op_class, bool constant_on_right) : op_class(op_class), constant_on_right(constant_on_right) {}
    virtual bool apply(double& p, double c) const = 0;
    const int op_class;            // 0 additive, 1 multiplicative
    const bool constant_on_right;  // p op c rather than c op p
};

extern const expr_op& expr_op_add;        // p + c
extern const expr_op& expr_op_sub;        // p - c
extern const expr_op& expr_op_sub_from;   // c - p
extern const expr_op& expr_op_mul;        // p * c
extern const expr_op& expr_op_div;        // p / c, fails for c = 0
extern const expr_op& expr_op_div_into;   // c / p, fails for p = 0

class expr_node {
public:
    virtual ~expr_node() = default;
    virtual node_ptr fold(bool& error) const = 0;
    virtual bool get_constant(double& out) const = 0;
    virtual bool is_leaf() const = 0;
    virtual void emit(piece_list& code, const_pool& pool) const = 0;
    virtual bool absorb(const expr_op& op, double c, bool& error) = 0;
    // The tree evaluators, and the FPU registers the code needs.
    virtual double value(double x) const = 0;
    virtual long double value_fpu(long double x) const = 0;
    virtual int registers() const = 0;
};

class expr_const final : public expr_node {
public:
    explicit expr_const(double v) : v_(v) {}
    node_ptr fold(bool& error) const override;
    bool get_constant(double& out) const override { return out = v_, true; }
    bool is_leaf() const override { return true; }
    void emit(piece_list& code, const_pool& pool) const override;
    bool absorb(const expr_op& op, double c, bool& error) override;
    double value(double) const override { return v_; }
    long double value_fpu(long double) const override { return v_; }
    int registers() const override { return 1; }

private:
    double v_;
};

class expr_var final : public expr_node {
public:
    node_ptr fold(bool& error) const override;
    bool get_constant(double&) const override { return false; }
    bool is_leaf() const override { return true; }
    void emit(piece_list& code, const_pool& pool) const override;
    bool absorb(const expr_op&, double, bool& error) override { return error = false, false; }
    double value(double x) const override { return x; }
    long double value_fpu(long double x) const override { return x; }
    int registers() const override { return 1; }
};

class expr_func : public expr_node {
public:
    explicit expr_func(node_ptr child) : child_(std::move(child)) {}
    virtual node_ptr make(node_ptr child) const = 0;
    // The function at fold time; false where it is undefined (sqrt of a negative).
    virtual bool evaluate(double in, double& out) const = 0;
    // The instructions that follow the child's code.
    virtual void opcode(piece_list& code, const_pool& pool) const = 0;
    // The same instructions run on one value.
    virtual long double apply_fpu(long double v) const = 0;
    virtual double apply(double v) const = 0;
    virtual int extra_registers() const { return 0; }

    node_ptr fold(bool& error) const override;
    bool get_constant(double&) const override { return false; }
    bool is_leaf() const override { return false; }
    void emit(piece_list& code, const_pool& pool) const override;
    bool absorb(const expr_op&, double, bool&) override { return false; }
    double value(double x) const override { return apply(child_->value(x)); }
    long double value_fpu(long double x) const override { return apply_fpu(child_->value_fpu(x)); }
    int registers() const override;

protected:
    node_ptr child_;
};

class expr_chain : public expr_node {
public:
    expr_chain(node_ptr left, node_ptr right) : left_(std::move(left)), right_(std::move(right)) {}
    virtual node_ptr rebuild(node_ptr left, node_ptr right) const = 0;
    virtual node_ptr rebuild_swapped(node_ptr right, node_ptr left) const = 0;
    virtual double apply(double left, double right) const = 0;
    virtual long double apply_fpu(long double left, long double right) const = 0;
    virtual std::uint16_t stack_opcode() const = 0;   // DE xx, both operands on the stack
    virtual std::uint8_t memory_opcode() const = 0;   // the /digit of DC /digit m64
    virtual const expr_op& op_for_right_constant() const = 0;
    virtual const expr_op& op_for_left_constant() const = 0;
    virtual int op_class() const = 0;

    node_ptr fold(bool& error) const override;
    bool get_constant(double&) const override { return false; }
    bool is_leaf() const override { return false; }
    void emit(piece_list& code, const_pool& pool) const override;
    double value(double x) const override { return apply(left_->value(x), right_->value(x)); }
    long double value_fpu(long double x) const override { return apply_fpu(left_->value_fpu(x), right_->value_fpu(x)); }
    int registers() const override;

protected:
    node_ptr left_, right_;
};

// + and *: both operands enter the value directly.
class expr_commutative : public expr_chain {
public:
    using expr_chain::expr_chain;
    virtual const expr_op& own_op() const = 0;
    virtual node_ptr make(node_ptr left, node_ptr right) const = 0;

    node_ptr rebuild(node_ptr left, node_ptr right) const override { return make(std::move(left), std::move(right)); }
    node_ptr rebuild_swapped(node_ptr right, node_ptr left) const override { return make(std::move(right), std::move(left)); }
    const expr_op& op_for_right_constant() const override { return own_op(); }
    const expr_op& op_for_left_constant() const override { return own_op(); }
    bool absorb(const expr_op& op, double c, bool& error) override;
};

// - and /: reversed means right op left; only the minuend or dividend takes a constant.
class expr_ordered : public expr_chain {
public:
    expr_ordered(node_ptr left, node_ptr right, bool reversed)
        : expr_chain(std::move(left), std::move(right)), reversed_(reversed) {}
    virtual node_ptr make(node_ptr left, node_ptr right, bool reversed) const = 0;

    node_ptr rebuild(node_ptr left, node_ptr right) const override { return make(std::move(left), std::move(right), false); }
    node_ptr rebuild_swapped(node_ptr right, node_ptr left) const override { return make(std::move(right), std::move(left), true); }
    bool absorb(const expr_op& op, double c, bool& error) override;

protected:
    bool reversed_;
};

// Nodes come from the ordinary allocator; a failed allocation gives null, never an exception.
template <typename T, typename... A>
node_ptr expr_make(A&&... args)
{
    return node_ptr(new (std::nothrow) T(std::forward<A>(args)...));
}

// Parses a formula into a tree (null on a parse error).
node_ptr expr_parse(const char* text);
