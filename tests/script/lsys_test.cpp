#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "script/lsys.h"
#include "tests/support/panic_capture.h"
#include "tests/support/sanitizers.h"

namespace {

// A scratch directory of .l3 and palette files, named by absolute path.
class LsysFiles : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("lsys_test_" + std::to_string(::getpid()));
    // Records the test made; what they hold is given back at its end, also after a panic.
    std::deque<lsys> kept;
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override
    {
        for (lsys& r : kept) lsys_release(r);
        std::filesystem::remove_all(dir);
    }

    lsys& record() { return kept.emplace_back(); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    lsys prepared(const std::string& text)
    {
        lsys& r = record();
        const std::string path = write("plant.l3", text);
        lsys_prepare(path.c_str(), r);
        return r;
    }

    std::string prepared_string(const std::string& text) { return prepared(text).string; }
};

float radians(double degrees) { return static_cast<float>(degrees * 3.14159265358979323846 * 0.005555555555555555); }

TEST_F(LsysFiles, RewritesInParallelAndShrinks)
{
    struct tcase {
        const char* text;
        const char* result;
    };
    const tcase cases[] = {
        {"axiom f rule f=f+f iter 2", "f+f+f+f"},
        {"axiom F rule F=F+F iter 2", "+++"},
        {"axiom fAf rule A= iter 1", "ff"},                     // A= deletes A
        {"axiom gAg rule A=f=f iter 1", "gffg"},                // the successor keeps its "=" (a variable)
        {"axiom A rule A=f rule A=g iter 3", "f"},              // only the first rule for A applies
        {"axiom ab rule a=b rule b=ab iter 3", ""},             // a b ab bab... all variables
        {"axiom f[+f]Xq iter 0", "f[+f]"},                      // iter 0: shrinking only
        {"axiom f rule f=ff iter -3", "f"},
        {"axiom g rule g=g\\ g iter 1", "gg"},                  // an escaped blank is a variable too
        {"axiom fgc-+^&<>|%\"';:[] iter 1", "fgc-+^&<>|%\"';:[]"},  // the whole turtle alphabet survives
        {"axiom a rule a=ab rule b=a iter 5", ""},
        {"axiom x rule x=f iter 2.9", "f"},                     // iter truncates
    };
    for (const auto& c : cases) EXPECT_EQ(prepared_string(c.text), c.result) << c.text;
}

TEST_F(LsysFiles, RewriteKeepsVariablesUntilShrink)
{
    lsys& r = record();
    r.string = static_cast<char*>(std::malloc(2));
    std::strcpy(r.string, "a");
    lsys_add_rule("a=ab", r);
    lsys_add_rule("b=a", r);
    for (int i = 0; i < 5; ++i) lsys_rewrite(r);
    EXPECT_STREQ(r.string, "abaababaabaab");  // Fibonacci words
    lsys_shrink(r);
    EXPECT_STREQ(r.string, "");

    lsys& e = record();
    e.string = static_cast<char*>(std::malloc(4));
    std::strcpy(e.string, "xAx");
    lsys_add_rule("A=B=C", e);
    lsys_rewrite(e);
    EXPECT_STREQ(e.string, "xB=Cx");
}

TEST_F(LsysFiles, LongStringsGrowTheBuffer)
{
    // The longest successor a token holds: 1021 and then 1021 * 1021 characters, far past one
    // 64 KiB block.
    const std::string successor(1021, 'f');
    const std::string s = prepared_string("axiom f rule f=" + successor + " iter 2");
    EXPECT_EQ(s.size(), 1021u * 1021u);
    EXPECT_EQ(s.find_first_not_of('f'), std::string::npos);

    // A long input where only the first character has a rule: the copied characters alone
    // overflow the first block.
    lsys& r = record();
    const std::string input = "a" + std::string(200000, 'b');
    r.string = static_cast<char*>(std::malloc(input.size() + 1));
    std::strcpy(r.string, input.c_str());
    lsys_add_rule("a=cc", r);
    lsys_rewrite(r);
    EXPECT_EQ(std::string(r.string), "cc" + std::string(200000, 'b'));
}

TEST_F(LsysFiles, RewriteBeyond64MiBIsRefused)
{
    const std::string successor(1000, 'f');
    EXPECT_PANIC(prepared("axiom f rule f=" + successor + " iter 3"),
                 "lsys: a rewriting step makes a string longer than 64 MiB. (reading " + (dir / "plant.l3").string() + ")");
}

TEST_F(LsysFiles, EveryCommandSetsItsFields)
{
    const std::string palette_path = write("p.pal", std::string(768, '\x40'));
    const lsys r = prepared("# a plant\n"
                            "angles 90 45 30 10 20 5\n"
                            "angwarp 180 pi -90\n"
                            "size 2.5\n"
                            "axiom f\n"
                            "rule f=ff\n"
                            "iter 1\n"
                            "rotation 0 90 -180 1 2 3\n"
                            "screen 160 100.5\n"
                            "palette " + palette_path + "\n"
                            "color 300.7\n"
                            "cycling -2.5\n");
    EXPECT_STREQ(r.string, "ff");
    EXPECT_EQ(r.turn_pitch, radians(90));
    EXPECT_EQ(r.turn_yaw, radians(45));
    EXPECT_EQ(r.turn_roll, radians(30));
    EXPECT_EQ(r.warp_pitch, radians(10));
    EXPECT_EQ(r.warp_yaw, radians(20));
    EXPECT_EQ(r.warp_roll, radians(5));
    EXPECT_EQ(r.warp_phase[0], radians(180));
    EXPECT_EQ(r.warp_phase[1], radians(3.1415927f));  // pi degrees
    EXPECT_EQ(r.warp_phase[2], radians(-90));
    EXPECT_EQ(r.size, 2.5f);
    EXPECT_EQ(r.iter, 1);
    const float base[] = {radians(0), radians(90), radians(-180)};
    const float rate[] = {radians(1), radians(2), radians(3)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.view_base[i], base[i]);
        EXPECT_EQ(r.view_rate[i], rate[i]);
    }
    EXPECT_EQ(r.screen_x, 160.0f);
    EXPECT_EQ(r.screen_y, 100.5f);
    ASSERT_NE(r.palette, nullptr);
    EXPECT_EQ(r.palette[767], 0x40);
    EXPECT_EQ(r.color, 300);
    EXPECT_EQ(r.cycling, -2);
    EXPECT_EQ(r.rule_count, 1);
    EXPECT_STREQ(r.rules[0].predecessor, "f");
    EXPECT_STREQ(r.rules[0].successor, "ff");
}

TEST_F(LsysFiles, AnglesOfNinetyDegrees)
{
    const lsys r = prepared("axiom f angles 90 0 0 0 0 0");
    EXPECT_EQ(r.turn_pitch, 1.5707964f);
    EXPECT_EQ(r.turn_yaw, 0.0f);
    EXPECT_EQ(r.turn_roll, 0.0f);
    EXPECT_EQ(r.warp_pitch, 0.0f);
    EXPECT_EQ(r.warp_yaw, 0.0f);
    EXPECT_EQ(r.warp_roll, 0.0f);
}

TEST_F(LsysFiles, LastCommandWinsAndLoadResetsColours)
{
    lsys& r = record();
    r.color = 7;
    r.cycling = 9;
    const std::string path = write("a.l3", "axiom f size 1 size 3 axiom g");
    lsys_prepare(path.c_str(), r);
    EXPECT_STREQ(r.string, "g");
    EXPECT_EQ(r.size, 3.0f);
    EXPECT_EQ(r.color, 0);
    EXPECT_EQ(r.cycling, 0);
    EXPECT_EQ(r.palette, nullptr);
    // Preparing the same record again starts from no rules.
    const std::string second = write("b.l3", "axiom f rule f=fg iter 1");
    kept.push_back(r);  // the blocks preparing leaves behind, given back at the end
    lsys_prepare(second.c_str(), r);
    kept.push_back(r);
    lsys_prepare(second.c_str(), r);
    EXPECT_EQ(r.rule_count, 1);
    EXPECT_STREQ(r.string, "fg");
}

TEST_F(LsysFiles, ShadeTables)
{
    // Grey ramp without a palette.
    const lsys grey = prepared("axiom f");
    for (unsigned row : {0u, 255u})
        for (unsigned j : {0u, 1u, 8u, 128u, 255u}) {
            const unsigned v = 255 * j;
            EXPECT_EQ(grey.shade[256 * row + j], ((v >> 11) << 11) | ((v >> 10) << 5) | (v >> 11)) << j;
        }
    EXPECT_EQ(grey.shade[255], 0xFFFF);
    EXPECT_EQ(grey.shade[8], 1 << 5);  // green has one bit more

    // Row r from palette colour r.
    std::string pal(768, '\0');
    pal[3 * 5] = '\xFF';      // colour 5: pure red
    pal[3 * 6 + 1] = '\x80';  // colour 6: half green
    pal[3 * 7 + 2] = '\x10';  // colour 7: dark blue
    const std::string path = write("p.pal", pal);
    const lsys c = prepared("axiom f palette " + path);
    EXPECT_EQ(c.shade[256 * 5 + 255], (((255u * 255u) >> 11) << 11));
    EXPECT_EQ(c.shade[256 * 6 + 255], (((255u * 128u) >> 10) << 5));
    EXPECT_EQ(c.shade[256 * 7 + 200], (200u * 16u) >> 11);
    EXPECT_EQ(c.shade[256 * 5 + 0], 0);
    EXPECT_EQ(c.shade[256 * 0 + 255], 0);
}

TEST_F(LsysFiles, Errors)
{
    struct tcase {
        std::string text;
        std::string message;
    };
    std::string seventeen = "axiom f";
    for (int i = 0; i < 17; ++i) seventeen += " rule a=" + std::to_string(i);
    // Messages that do not name the file being read are given its name.
    const std::string in_plant = " (reading " + (dir / "plant.l3").string() + ")";
    const tcase cases[] = {
        {"axiom f rule AB=C", "l-sys: syntax error in rule AB=C." + in_plant},
        {"axiom f rule =C", "l-sys: syntax error in rule =C." + in_plant},
        {"axiom f rule ABC", "l-sys: syntax error in rule ABC." + in_plant},
        {seventeen, "l-sys: too many rules." + in_plant},
        {"axiom f rotaton 1 2 3 4 5 6", "lsys_load: unknown command rotaton." + in_plant},
        {"axiom f angles 1 2 3", "script: unexpected end of file." + in_plant},
        {"axiom f size big", "script: wrong number big." + in_plant},
        {"axiom", "script: unexpected end of file." + in_plant},
        {"rule", "script: unexpected end of file." + in_plant},
        {"palette", "script: unexpected end of file." + in_plant},
        {"iter 2", "lsys_load: " + (dir / "plant.l3").string() + " has no axiom."},
        {"axiom f palette " + (dir / "none.pal").string(), "l_loadfile: " + (dir / "none.pal").string() + " not found" + in_plant},
    };
    for (const auto& c : cases) EXPECT_PANIC(prepared(c.text), c.message) << c.text;

    const std::string short_palette = write("short.pal", std::string(767, '\0'));
    EXPECT_PANIC(prepared("axiom f palette " + short_palette),
                 "lsys_load: palette " + short_palette + " of " + (dir / "plant.l3").string() + " is shorter than 768 bytes.");
    EXPECT_PANIC(lsys_prepare((dir / "missing.l3").c_str(), record()),
                 "l_loadfile: " + (dir / "missing.l3").string() + " not found");
}

// Out of memory, in a child process: its address space is capped just above what it uses and
// the rest of the heap is taken, so the next allocation of the step under test fails.
[[noreturn]] void print_and_exit(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::_Exit(3);
}

void exhaust_memory()
{
    // The panic path formats its message into a std::string: keep a few small blocks of the
    // sizes those messages take (under 64 bytes), and give them back once everything else is taken.
    void* reserve[32];
    for (int i = 0; i < 32; ++i) reserve[i] = std::malloc(i % 2 ? 40 : 56);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!f || std::fscanf(f, "%lu", &pages) != 1) std::_Exit(4);
    std::fclose(f);
    limit.rlim_cur = pages * 4096 + (8u << 20);
    setrlimit(RLIMIT_AS, &limit);
    // Kept in a volatile, so the optimizer cannot drop the unused blocks.
    void* volatile block;
    for (std::size_t size = 1u << 20; size >= 8; size /= 2)
        do block = std::malloc(size);
        while (block != nullptr);
    // Freed small blocks wait in per-size caches: drain every size class too.
    for (std::size_t size = 8; size <= 2048; size += 8)
        do block = std::malloc(size);
        while (block != nullptr);
    for (void* r : reserve) std::free(r);
}

// A record whose string is mostly turtle symbols, so shrinking it needs a large block.
template <typename Step>
void out_of_memory(Step step)
{
    lsys r{};
    const std::string s = std::string(4000, 'f') + "A";
    r.string = static_cast<char*>(std::malloc(s.size() + 1));
    std::strcpy(r.string, s.c_str());
    s_set_panic_handler(print_and_exit);
    exhaust_memory();
    step(r);
    std::_Exit(0);
}

TEST(LsysMemory, FailuresAreReported)
{
#if TAVELUNE_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The record's own string stays, so freeing it leaves no room for the new one.
    const auto load = [](const char* text) {
        return [text](lsys& r) {
            r.string = nullptr;
            lsys_load_text("a.l3", text, std::strlen(text), r);
        };
    };
    EXPECT_EXIT(out_of_memory(lsys_rewrite), ::testing::ExitedWithCode(3), "^lsys: not enough memory for iteration.");
    EXPECT_EXIT(out_of_memory(lsys_shrink), ::testing::ExitedWithCode(3), "^lsys: not enough memory for shrinking axiom.");
    static const std::string rule = "rule A=" + std::string(1000, 'f');
    static const std::string axiom = "axiom " + std::string(1000, 'f');
    EXPECT_EXIT(out_of_memory(load(rule.c_str())), ::testing::ExitedWithCode(3), "^l-sys: not enough memory for rule.");
    EXPECT_EXIT(out_of_memory(load(axiom.c_str())), ::testing::ExitedWithCode(3), "^lsys_load: not enough memory for axiom.");
}

TEST(TurtleAlphabet, SeventeenSymbols)
{
    int count = 0;
    for (int c = 0; c < 256; ++c) count += turtle_symbol(static_cast<char>(c));
    EXPECT_EQ(count, 17);
    for (char c : std::string("fg-+^&<>|%\"';:[]c")) EXPECT_TRUE(turtle_symbol(c)) << c;
    for (char c : std::string("FGCxA0 =\\")) EXPECT_FALSE(turtle_symbol(c)) << c;
}

}  // namespace
