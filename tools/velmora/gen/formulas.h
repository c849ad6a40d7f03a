#pragma once
// The check of formula files (the smoke's and the fog's scripts): groups of numbers, each ended
// by a formula that the show's compiler must take.
#include <string>

#include "tools/velmora/gen/registry.h"

// The first `count` lines that are neither blank nor "#" comments must each hold `numbers`
// numbers and a formula that compiles. Returns what is wrong, or "" when they do.
std::string gen_formula_groups_problem(const gen_content& content, int count, int numbers);
