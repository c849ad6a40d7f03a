/*
 * Installs a handler that throws panic_error while a capture lives, then restores the previous
 * one.
 */
#include "tests/support/panic_capture.h"

namespace {
[[noreturn]] void throw_panic(const std::string& message) { throw panic_error(message); }
}  // namespace

panic_capture::panic_capture() : previous_(s_set_panic_handler(throw_panic)) {}
panic_capture::~panic_capture() { s_set_panic_handler(previous_); }
