#pragma once
// Fatal errors and the orderly end. Every failure of set-up or loading ends here with a message
// that begins with the routine that failed.
#include <string>

[[noreturn]] void s_panic(const char* format, ...) __attribute__((format(printf, 1, 2)));
void s_shutdown(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests and tools install a handler that receives the formatted message; it must not return
// (tests throw, the toolkit prints and exits). Without one, s_panic releases the display and
// the heap, shows the message and ends the process with status 1.
using panic_handler = void (*)(const std::string& message);
panic_handler s_set_panic_handler(panic_handler handler);

// While alive, a panic on this thread names `file` when its message does not already: the
// decoders and the script reader say what is wrong in their own words, and only the loader
// knows which of the show's files it was reading. Scopes nest (a script names the pictures it
// loads), and every file in hand is named, the outermost first. A null file names nothing.
class panic_file_scope {
public:
    explicit panic_file_scope(const char* file);
    ~panic_file_scope();
    panic_file_scope(const panic_file_scope&) = delete;
    panic_file_scope& operator=(const panic_file_scope&) = delete;

    const char* const file;
    const panic_file_scope* const outer;
};

// s_shutdown's message, when it had one, for tests and headless runs.
const std::string& s_last_shutdown_message();
