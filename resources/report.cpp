#include "resources/report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
// A message box waits for a click and SDL turns SIGTERM and SIGINT into quit events that nobody
// reads while it is up: a scripted run (timeout, Ctrl+C) could never end the process. From here
// on those signals end it at once, with the status of a failure; the message is on stderr already.
// SDL shows its message box from a child process it forks on this thread; a signal sent to us
// alone would leave that box on the screen with nobody behind it.
std::atomic<pid_t> box_thread{0};

void end_on_signal(int)
{
    char path[64] = "/proc/self/task/";
    char digits[16];
    int n = 0;
    for (pid_t t = box_thread; t > 0 && n < 15; t /= 10) digits[n++] = static_cast<char>('0' + t % 10);
    std::size_t at = std::strlen(path);
    while (n > 0) path[at++] = digits[--n];
    std::memcpy(path + at, "/children", 10);
    // Only calls that are safe in a signal handler: open, read, kill, _exit.
    if (const int fd = open(path, O_RDONLY); fd >= 0) {
        char text[256];
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        pid_t child = 0;
        for (ssize_t i = 0; i < got; ++i) {
            if (text[i] >= '0' && text[i] <= '9') {
                child = child * 10 + (text[i] - '0');
            } else if (child > 0) {
                kill(child, SIGKILL);
                child = 0;
            }
        }
    }
    _exit(1);
}

void signals_end_the_process()
{
    box_thread = static_cast<pid_t>(syscall(SYS_gettid));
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
