#include "resources/report.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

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

// Messages that name files and the directories searched can be long; none is cut short.
std::string format_message(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    char text[256];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < static_cast<int>(sizeof text)) {
        va_end(again);
        return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
    }
    std::string long_text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(long_text.data(), long_text.size(), format, again);
    va_end(again);
    long_text.resize(static_cast<std::size_t>(n));
    return long_text;
}

// " (reading A > B)" for the files in hand that the message does not name, outermost first.
std::string files_in_hand(const std::string& message)
{
    std::string trail;
    for (const panic_file_scope* s = innermost_file; s; s = s->outer)
        if (s->file && message.find(s->file) == std::string::npos) trail = trail.empty() ? s->file : std::string(s->file) + " > " + trail;
    return trail.empty() ? "" : " (reading " + trail + ")";
}

// SDL shows its message box from a child process it forks for the purpose; that process must
// not outlive us and leave the box on the screen with nobody behind it. Forks made while the box
// is being shown ask to be killed when their parent goes.
std::atomic<bool> box_showing{false};
pid_t box_parent = 0;

void box_child_follows_parent()
{
#ifdef __linux__
    if (!box_showing) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != box_parent) _exit(1);  // the parent went before the request was made
#endif
}

void end_on_signal(int) { _exit(1); }

// A message box waits for a click and SDL turns SIGTERM and SIGINT into quit events that nobody
// reads while it is up: a scripted run (timeout, Ctrl+C) could never end the process. From here
// on those signals end it at once, with the status of a failure; the message is on stderr already.
void signals_end_the_process()
{
    static const bool registered = pthread_atfork(nullptr, nullptr, box_child_follows_parent) == 0;
    (void)registered;
    box_parent = getpid();
    box_showing = true;
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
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
    signals_end_the_process();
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
    signals_end_the_process();
    s_message_box("velmora", last_shutdown_message.c_str(), false);
}
