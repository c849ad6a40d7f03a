#pragma once
// The toolkit's commands. Each command file registers itself with VELMORA_COMMAND; the
// executable links the command library whole, so every registration is kept.
#include <span>
#include <string>
#include <vector>

struct velmora_command {
    const char* name;
    const char* usage;    // arguments, e.g. "OUT PROGRAM FILE..."
    const char* summary;  // one line for the help
    int (*run)(std::span<const std::string> args);
};

const std::vector<velmora_command>& velmora_commands();

struct velmora_registrar {
    explicit velmora_registrar(const velmora_command& command);
};

#define VELMORA_CONCAT_(a, b) a##b
#define VELMORA_CONCAT(a, b) VELMORA_CONCAT_(a, b)
#define VELMORA_COMMAND(...) \
    static const velmora_registrar VELMORA_CONCAT(velmora_registrar_, __LINE__){velmora_command{__VA_ARGS__}}

// Prints "velmora NAME: usage: ..." on stderr and returns 2.
int velmora_usage_error(const velmora_command& command);

// True when `path` can be opened for reading; otherwise says on stderr, for the command `name`,
// that it does not exist (or why it cannot be read) and returns false.
bool velmora_file_exists(const char* name, const std::string& path);
