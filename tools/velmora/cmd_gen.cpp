// velmora gen DIR: writes every data file the show loads.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/velmora/audio/mp3_encode.h"
#include "tools/velmora/audio/soundtrack.h"
#include "tools/velmora/command.h"

namespace {

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

int run_gen(std::span<const std::string> args);
const velmora_command gen_command{"gen", "DIR", "make every data file of the show in DIR", run_gen};
VELMORA_COMMAND(gen_command);

int run_gen(std::span<const std::string> args)
{
    if (args.size() != 1) return velmora_usage_error(gen_command);
    const std::filesystem::path dir = args[0];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "velmora gen: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    const auto pcm = render_soundtrack();
    if (!write_file(dir / "tavelune.mp3", mp3_encode_stereo(pcm, soundtrack_rate, 192))) {
        std::fprintf(stderr, "velmora gen: cannot write %s\n", (dir / "tavelune.mp3").c_str());
        return 1;
    }
    return 0;
}

}  // namespace
