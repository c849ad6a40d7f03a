#pragma once
// The program-wide command line and option test.
#include <string>
#include <string_view>

// Records the command line (the words after the program name, joined by spaces), lower-cases it
// (ASCII A..Z only) and clears the keyboard state. Must run before the window is made.
void s_windows_init(std::string_view command_line);
bool s_windows_initialised();
// 1 when "-" + name or "/" + name occurs anywhere in the lower-cased command line.
int s_option(std::string_view name);
const std::string& s_command_line();

// The window class and title: "velmora" until the entry writes the show's title over it.
inline constexpr int title_buffer_size = 36;
extern char title_buffer[title_buffer_size];
inline constexpr char demo_title[title_buffer_size] = "tavelune - a tribute to orven tulke";
static_assert(sizeof "tavelune - a tribute to orven tulke" == title_buffer_size);

// Raises the process priority as far as the system allows; failures are ignored.
void s_raise_priority();
