// The start scene's slit: which picture opens, and how far, at each moment.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/loading.h"
#include "frame/start.h"
#include "tests/support/pass_tables.h"

namespace {

TEST(StartSlit, PhasesAndTheirLimits)
{
    struct slit_case {
        float t;
        int picture, shift;
    };
    const slit_case cases[] = {
        {0.0f, 0, 0},
        {0.1f, 0, 32},  // trunc(sin(0.2 pi) * 55)
        {0.25f, 0, 55},
        {0.5f, 0, 0},  // 0.5 is a single-precision limit: the second swing starts at 0
        {0.85f, 0, -99},  // the sine stops just short of 1
        {1.2f, 1, 0},  // 1.2f lies just above 1.2
        {1.35f, 1, 70},
        {1.8f, 1, 0},  // 1.8f lies just below 1.8: still the third swing, closed
        {2.0f, 1, -117},
        {2.5f, 2, 0},
        {2.9f, 2, 79},
        {3.3f, 2, 0},  // 3.3f lies just below 3.3, compared in double: still picture 2
        {3.31f, -1, 0},
        {4.9f, -1, 0},
    };
    for (const auto& c : cases) {
        const start_slit s = start_slit_at(c.t);
        EXPECT_EQ(s.picture, c.picture) << c.t;
        EXPECT_EQ(s.shift, c.shift) << c.t;
    }
}

TEST(StartSlit, RevealCopiesTheSlitAndDrawsItsEdge)
{
    pass_tables();
    if (!work8) work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    std::vector<std::uint8_t> picture(64000);
    for (int i = 0; i < 64000; ++i) picture[i] = static_cast<std::uint8_t>(1 + i % 200);
    struct reveal_case {
        int shift, first, last, edge;  // copied columns first..last, edge column
    };
    for (auto [shift, first, last, edge] : {reveal_case{32, 200, 231, 232}, {-150, 50, 199, 50}, {-1, 199, 199, 199}}) {
        start_reveal(picture.data(), shift);
        for (int y : {0, 77, 199})
            for (int x = 0; x < 320; ++x) {
                const int want = x == edge ? 255 : (x >= first && x <= last) ? picture[y * 320 + x] : 0;
                ASSERT_EQ(work8[y * 320 + x], want) << "shift " << shift << " at " << x << "," << y;
            }
    }
    start_reveal(picture.data(), 0);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(work8[i], 0) << "shift 0 leaves work8 clear";
}

}  // namespace
