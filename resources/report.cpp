#include "resources/report.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/audio.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/heap.h"

namespace {
std::atomic<panic_handler> handler{nullptr};
std::string last_shutdown_message;
thread_local const panic_file_scope* innermost_file = nullptr;

// Messages are formatted into 256 bytes; every message of the program is far shorter.
std::string format_message(const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

// " (reading A > B)" for the files in hand that the message does not name, outermost first.
std::string files_in_hand(const std::string& message)
{
    std::string trail;
    for (const panic_file_scope* s = innermost_file; s; s = s->outer)
        if (s->file && message.find(s->file) == std::string::npos) trail = trail.empty() ? s->file : std::string(s->file) + " > " + trail;
    return trail.empty() ? "" : " (reading " + trail + ")";
}
}  // namespace

panic_file_scope::panic_file_scope(const char* name) : file(name), outer(innermost_file) { innermost_file = this; }
panic_file_scope::~panic_file_scope() { innermost_file = outer; }

panic_handler s_set_panic_handler(panic_handler h) { return handler.exchange(h); }

const std::string& s_last_shutdown_message() { return last_shutdown_message; }

void s_panic(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = format_message(format, args);
    va_end(args);
    message += files_in_hand(message);

    if (panic_handler h = handler.load()) {
        h(message);
        std::abort();  // a handler must not return
    }

    // Silence the audio thread first: it must not run on into freed state while we report.
    audio_emergency_stop();
    v_release();
    // The heap is only given back when no other thread can still be drawing from it.
    if (!demo_thread_running() || on_demo_thread()) h_done();
    timeEndPeriod(1);
    std::fprintf(stderr, "velmora system panic: %s\n", message.c_str());
    std::fflush(stderr);
    s_message_box("velmora system panic", message.c_str(), true);
    // A failure must not look like success; the other thread is not joined, so leave at once.
    std::_Exit(1);
}

void s_shutdown(const char* format, ...)
{
    v_release();
    h_done();
    timeEndPeriod(1);
    if (format[0] == '\0') return;
    va_list args;
    va_start(args, format);
    last_shutdown_message = format_message(format, args);
    va_end(args);
    std::fprintf(stderr, "velmora: %s\n", last_shutdown_message.c_str());
    s_message_box("velmora", last_shutdown_message.c_str(), false);
}
