#include "resources/data_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "resources/archive.h"

// Set by the build: the installed data directory, absolute and relative to the installed program.
#ifndef TAVELUNE_INSTALL_DATA_DIR
#define TAVELUNE_INSTALL_DATA_DIR "/usr/local/share/tavelune"
#endif
#ifndef TAVELUNE_DATA_FROM_BIN
#define TAVELUNE_DATA_FROM_BIN "../share/tavelune"
#endif

namespace {

// Anything by that name counts as found; the loader then says if it cannot be read.
bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The canonical form of an existing directory, or "" when it does not exist.
std::string canonical_dir(const std::string& dir)
{
    char resolved[PATH_MAX];
    struct stat st;
    if (!::realpath(dir.c_str(), resolved) || ::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return resolved;
}

std::vector<std::string> extra_dirs;

}  // namespace

void data_add_search_dir(const std::string& dir) { extra_dirs.push_back(dir); }

std::vector<std::string> data_search_dirs()
{
    std::vector<std::string> dirs = {"."};
    std::vector<std::string> seen = {canonical_dir(".")};
    const auto add = [&](const std::string& dir) {
        // A directory that does not exist is still named in messages, once.
        const std::string real = canonical_dir(dir);
        for (const auto& s : seen)
            if (!real.empty() && s == real) return;
        for (const auto& d : dirs)
            if (d == dir) return;
        dirs.push_back(dir);
        seen.push_back(real);
    };
    for (const auto& dir : extra_dirs) add(dir);
    char program[PATH_MAX];
    program_file_path(program, sizeof program);
    std::string bin = program;
    if (const auto slash = bin.rfind('/'); slash != std::string::npos && !bin.empty()) {
        bin.resize(slash == 0 ? 1 : slash);
        add(bin);
        // An installation unpacked anywhere keeps its data at the same place beside its programs.
        const std::string installed = canonical_dir(bin + "/" + TAVELUNE_DATA_FROM_BIN);
        if (!installed.empty()) add(installed);
    }
    add(TAVELUNE_INSTALL_DATA_DIR);
    return dirs;
}

std::string data_find_file(const std::string& name)
{
    if (name.find('/') != std::string::npos) return exists(name) ? name : "";
    for (const auto& dir : data_search_dirs()) {
        const std::string path = dir == "." ? name : dir + "/" + name;
        if (exists(path)) return path;
    }
    return "";
}

std::string data_search_text()
{
    std::string text;
    for (const auto& dir : data_search_dirs()) {
        const std::string shown = dir == "." ? "the current directory " + canonical_dir(".") : dir;
        text += (text.empty() ? "" : ", ") + shown;
    }
    return text;
}
