// velmora: the show's content toolkit.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources/report.h"
#include "tools/velmora/command.h"

namespace {

void print_help()
{
    std::puts("usage: velmora COMMAND [ARGS]\n\ncommands:");
    for (const auto& c : velmora_commands()) std::printf("  %-8s %-28s %s\n", c.name, c.usage, c.summary);
}

// Loaders report bad input through the panic path; here that ends the command with the message.
[[noreturn]] void report_and_exit(const std::string& message)
{
    std::fprintf(stderr, "velmora: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    s_set_panic_handler(report_and_exit);
    const auto asks_for_help = [](const std::string& word) {
        return word == "help" || word == "-help" || word == "--help" || word == "-h";
    };
    if (argc < 2 || asks_for_help(argv[1])) {
        // "velmora help NAME" answers 0 when the command exists (the build asks about "pack").
        if (argc >= 3) {
            for (const auto& c : velmora_commands())
                if (argv[2] == std::string(c.name)) {
                    std::printf("usage: velmora %s %s\n  %s\n", c.name, c.usage, c.summary);
                    return 0;
                }
            std::fprintf(stderr, "velmora: no command \"%s\"\n", argv[2]);
            return 2;
        }
        print_help();
        return argc < 2 ? 2 : 0;
    }
    const std::string name = argv[1];
    for (const auto& c : velmora_commands()) {
        if (name != c.name) continue;
        std::vector<std::string> args(argv + 2, argv + argc);
        return c.run(args);
    }
    std::fprintf(stderr, "velmora: no command \"%s\" (try velmora help)\n", name.c_str());
    return 2;
}
