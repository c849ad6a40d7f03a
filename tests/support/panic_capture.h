#pragma once
// Turns the panic path into an exception for the length of a test, so a test can assert the
// exact message a failure produces.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "resources/report.h"

struct panic_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installs a throwing panic handler while alive.
class panic_capture {
public:
    panic_capture();
    ~panic_capture();
    panic_capture(const panic_capture&) = delete;
    panic_capture& operator=(const panic_capture&) = delete;

private:
    panic_handler previous_;
};

// Runs `statement` and returns the panic message it produced ("" when it did not panic).
template <typename F>
std::string panic_message(F&& statement)
{
    panic_capture capture;
    try {
        statement();
    } catch (const panic_error& e) {
        return e.what();
    }
    return "";
}

#define EXPECT_PANIC(statement, message) EXPECT_EQ(panic_message([&] { statement; }), std::string(message))
