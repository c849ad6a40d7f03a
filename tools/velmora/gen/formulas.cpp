/*
 * Checks that a formula file starts with the expected number of groups, each group a line of
 * numbers followed by an expression the script compiler accepts.
 */
#include "tools/velmora/gen/formulas.h"

#include <sstream>

#include "script/expr.h"

std::string gen_formula_groups_problem(const gen_content& content, int count, int numbers)
{
    const auto& bytes = std::get<gen_bytes>(content);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    int groups = 0;
    while (groups < count && std::getline(in, line)) {
        // A line is a comment only if "#" is its first character; blank lines may hold spaces,
        // tabs or CR.
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
        std::istringstream fields(line);
        double number = 0;
        for (int i = 0; i < numbers; ++i)
            if (!(fields >> number)) return "group " + std::to_string(groups + 1) + " lacks a number";
        std::string formula;
        // The formula is the next whitespace-free token; each formula is compiled only to test it
        // and is released at once.
        if (!(fields >> formula)) return "group " + std::to_string(groups + 1) + " lacks its formula";
        int error = 0;
        const expr_fn fn = expr_compile(formula.c_str(), &error);
        if (!fn) return "the formula " + formula + " does not compile";
        expr_release(fn);
        ++groups;
    }
    // Lines after the first count groups are never read; fewer groups yields "<count> formula
    // groups".
    return groups == count ? "" : std::to_string(count) + " formula groups";
}
