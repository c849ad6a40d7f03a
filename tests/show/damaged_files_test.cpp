// Every data file the build made, emptied, cut in half or with one byte changed, read by the
// show's own loaders in the real program: it either stops with a clear message that names the
// file and status 1, or plays to its end. Never a signal, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/show/timeline_oracle.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<char>;

// The files the build wrote into build/data, sorted.
std::vector<std::string> made_files()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(build_dir()) / "data", error))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The files only the hidden show reads.
const std::set<std::string> hidden_files = {"watimage.gif", "watermap.gif", "rr.gif", "hidden.mo3"};

// Where in a file its byte is changed, and how: fixed by the name, so every run is the same.
// Within the first kilobyte, where headers, tables and the first codes lie.
std::uint32_t name_hash(const std::string& name)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

struct damage {
    const char* what;
    bytes (*apply)(const bytes& file, std::uint32_t hash);
};

const damage damages[] = {
    {"emptied", [](const bytes&, std::uint32_t) { return bytes{}; }},
    {"cut in half", [](const bytes& file, std::uint32_t) { return bytes(file.begin(), file.begin() + file.size() / 2); }},
    {"one byte changed",
     [](const bytes& file, std::uint32_t hash) {
         bytes out = file;
         if (out.empty()) return out;
         const std::size_t at = hash % std::min<std::size_t>(out.size(), 1024);
         out[at] = static_cast<char>(out[at] ^ static_cast<char>(1 + (hash >> 16) % 255));
         return out;
     }},
};

class DamagedFile : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tavelune-damaged-" + std::to_string(::getpid()) + "-" + GetParam());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The bare program reads loose files from where it runs; the undamaged ones are links.
        for (const auto& name : made_files()) fs::create_symlink(fs::path(build_dir()) / "data" / name, dir_ / name);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_P(DamagedFile, StopsWithAMessageNamingItOrPlays)
{
    const std::string name = GetParam();
    const fs::path original = fs::path(build_dir()) / "data" / name;
    std::ifstream in(original, std::ios::binary);
    const bytes file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(file.empty()) << name;

    // The timeline at two frames a second reaches every scene, so whatever a loader let through
    // is drawn; the hidden show plays its module through once and is wound back.
    const std::string program = (fs::path(build_dir()) / "bin" / "tavelune").string();
    const std::string words = hidden_files.count(name) ? " -headless -fps 5 -ripple -escat 95" : " -headless -fps 2";
    for (const auto& d : damages) {
        fs::remove(dir_ / name);
        const bytes damaged = d.apply(file, name_hash(name));
        std::ofstream(dir_ / name, std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));

        const auto r = run_program(program + words, dir_.string(), 300);
        SCOPED_TRACE(name + " " + d.what + "\n" + r.output);
        EXPECT_FALSE(has_sanitizer_report(r.output));
        const auto panic = r.output.find("velmora system panic: ");
        if (r.exit_code == 0) {
            EXPECT_EQ(panic, std::string::npos);
        } else {
            EXPECT_EQ(r.exit_code, 1) << "a signal, a hang or a sanitizer's exit";
            ASSERT_NE(panic, std::string::npos);
            const std::string message = r.output.substr(panic, r.output.find('\n', panic) - panic);
            EXPECT_NE(message.find(name), std::string::npos) << "the message names the file: " << message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MadeFiles, DamagedFile, ::testing::ValuesIn(made_files()), [](const auto& info) {
    std::string id = info.param;
    std::replace_if(id.begin(), id.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return id;
});

}  // namespace
