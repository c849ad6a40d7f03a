// The L-system grammar files against their rule, changed where the show went wrong before: a
// colour index that advances a frame at a time jumps through the palette at any display rate,
// and a seed ball swaying by the frame's edge leaves it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tools/velmora/gen/lsys/lsys_data.h"

namespace {

struct grammar_case {
    const char* what;
    const char* file;
    const char* from;  // text replaced in the made file ("": the file as made)
    const char* to;
    const char* refusal;  // part of the message; nullptr: the file keeps its rule
};

class grammar_rules : public ::testing::TestWithParam<grammar_case> {};

TEST_P(grammar_rules, refuse_what_strobes_or_leaves_the_frame)
{
    const auto& c = GetParam();
    std::string text = lsys_grammar_text(c.file);
    if (*c.from) {
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.file << " no longer says " << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
    }
    const auto problem = lsys_grammar_violation(c.file, text);
    if (c.refusal)
        EXPECT_THAT(problem.value_or("(kept)"), ::testing::HasSubstr(c.refusal));
    else
        EXPECT_EQ(problem.value_or("(kept)"), "(kept)");
}

INSTANTIATE_TEST_SUITE_P(
    files, grammar_rules,
    ::testing::Values(grammar_case{"shell_as_made", "spiral03.l3", "", "", nullptr},
                      grammar_case{"bush_as_made", "bop02.l3", "", "", nullptr},
                      grammar_case{"tree_as_made", "bop01320.l3", "", "", nullptr},
                      grammar_case{"balls_as_made", "ball.l3", "", "", nullptr},
                      // The sub-scenes add cycling * 3 * (seconds in) to the index every frame.
                      grammar_case{"shell_cycling", "spiral03.l3", "cycling 0", "cycling 1", "its colours jump"},
                      grammar_case{"bush_cycling", "bop02.l3", "cycling 0", "cycling 1", "its colours jump"},
                      grammar_case{"tree_cycling", "bop01320.l3", "cycling 0", "cycling 1", "its colours jump"},
                      // The balls' index follows the clock: a slow cycle drifts, a fast one jumps.
                      grammar_case{"balls_fast_cycle", "ball.l3", "cycling 24", "cycling 600", "its colours jump"},
                      // Turned so that the sway takes the rightmost ball towards the edge.
                      grammar_case{"balls_sway_out", "ball.l3", "rotation 30 20 192 40 60 4",
                                   "rotation 30 20 10 40 60 30", "copy 4 leaves the side"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
