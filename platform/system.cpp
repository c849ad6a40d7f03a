/*
 * Holds the program-wide command line in a file-local string that is lower-cased once at init.
 * s_option then searches it by plain substring, first for a dash form and then for a slash form of
 * a name. The file also defines the title buffer and asks the system for a higher process
 * priority.
 */
#include "platform/system.h"

#include <sys/resource.h>

#include <algorithm>

#include "platform/window.h"

char title_buffer[title_buffer_size] = "velmora";

namespace {
std::string command_line;
bool initialised = false;
}  // namespace

void s_windows_init(std::string_view line)
{
    command_line.assign(line);
    std::transform(command_line.begin(), command_line.end(), command_line.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    s_clear_keys();
    // v_initscreen panics unless this flag is set, so this call has to come first.
    initialised = true;
}

bool s_windows_initialised() { return initialised; }
const std::string& s_command_line() { return command_line; }

int s_option(std::string_view name)
{
    std::string pattern = "-";
    pattern += name;
    if (command_line.find(pattern) != std::string::npos) return 1;
    pattern[0] = '/';
    return command_line.find(pattern) != std::string::npos ? 1 : 0;
}

void s_raise_priority()
{
    // Only root may raise it; an ordinary user keeps the normal priority, as with a refusal.
    setpriority(PRIO_PROCESS, 0, -10);
}
