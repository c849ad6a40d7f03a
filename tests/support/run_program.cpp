/*
 * Runs a shell command in a directory under a time limit, reading its combined output through a
 * pipe and turning the wait status into an exit code.
 */
#include "tests/support/run_program.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

program_result run_program(const std::string& command, const std::string& directory, int seconds)
{
    // The -k 5 kills a command that outlives its limit by five seconds; 2>&1 sends stderr into the
    // same pipe.
    const std::string full = "cd '" + directory + "' && timeout -k 5 " + std::to_string(seconds) + " " + command + " 2>&1";
    program_result result;
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
    const int status = pclose(pipe);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_code = 128 + WTERMSIG(status);
    return result;
}

#ifndef TAVELUNE_BINARY_DIR
#define TAVELUNE_BINARY_DIR "."
#endif
#ifndef TAVELUNE_SOURCE_DIR
#define TAVELUNE_SOURCE_DIR "."
#endif
std::string build_dir() { return TAVELUNE_BINARY_DIR; }
std::string source_dir() { return TAVELUNE_SOURCE_DIR; }
