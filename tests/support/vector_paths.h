#pragma once
// Tests run once on every code path of the whole-frame passes, so each path is checked against the
// same expectations. A path this processor lacks is skipped, and the skip says so: a pass asked
// for it would quietly take a narrower one, and the test would check that one twice.
//
//   class BlendPaths : public on_every_vector_path<BlendTest> {};
//   TEST_P(BlendPaths, ...) { ... }
//   INSTANTIATE_VECTOR_PATHS(BlendPaths);                       // plain, avx2, avx512
//   INSTANTIATE_VECTOR_PATHS(PolarPaths, vector_paths::none, vector_paths::avx2);
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "passes/blend.h"

// Every path, widest first, for tests that compare them with each other inside one case.
inline constexpr vector_paths all_paths[] = {vector_paths::avx512, vector_paths::avx2, vector_paths::none};

inline const char* path_name(vector_paths p)
{
    return p == vector_paths::avx512 ? "avx512" : p == vector_paths::avx2 ? "avx2" : "plain";
}
inline void PrintTo(vector_paths p, std::ostream* os) { *os << path_name(p); }

template <typename Base = ::testing::Test>
class on_every_vector_path : public Base, public ::testing::WithParamInterface<vector_paths> {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (!vector_path_supported(GetParam()))
            GTEST_SKIP() << "this processor has no " << path_name(GetParam()) << " path";
        passes_vector = GetParam();
    }
    void TearDown() override
    {
        passes_vector = vector_paths::avx512;
        Base::TearDown();
    }
};

#define INSTANTIATE_VECTOR_PATHS_WITH(fixture, ...)                                                        \
    INSTANTIATE_TEST_SUITE_P(Paths, fixture, ::testing::Values(__VA_ARGS__),                               \
                             [](const ::testing::TestParamInfo<vector_paths>& info) {                      \
                                 return std::string(path_name(info.param));                                \
                             })
#define INSTANTIATE_VECTOR_PATHS(fixture) \
    INSTANTIATE_VECTOR_PATHS_WITH(fixture, vector_paths::none, vector_paths::avx2, vector_paths::avx512)
