#pragma once
// Runs a shell command for a test and collects what it printed and how it ended.
#include <string>

struct program_result {
    int exit_code = -1;  // 128 + signal when killed, 124 when the time limit ran out
    std::string output;  // stdout and stderr together
};

// `command` runs under /bin/sh in `directory`, ended after `seconds`.
program_result run_program(const std::string& command, const std::string& directory, int seconds = 120);

// The build directory that holds build/tavelune and its data.
std::string build_dir();
std::string source_dir();
