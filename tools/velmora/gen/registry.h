#pragma once
// Every data file the show loads, with the rule its scene sets and the function that makes it.
// A scene's generator adds its files with one line each:
//
//   GEN_FILE("watermap.gif", gen_rule{.width = 256, .height = 512}, make_watermap);
//
// The file kind follows from the name: ".gif", ".rix" and ".scx" take a gen_image, ".jpg" a
// gen_rgb_image (colour) or a gen_image (grey levels), ".mp3" a gen_sound, anything else bytes.
// `velmora gen` checks each made file against its rule before it writes it, and refuses it otherwise.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "tools/velmora/command.h"
#include "tools/velmora/gen/image.h"

// 16-bit stereo PCM for the MP3 encoder.
struct gen_sound {
    int rate = 44100;
    std::vector<std::int16_t> samples;  // interleaved left, right
    int kbps = 192;
};
using gen_bytes = std::vector<std::uint8_t>;
using gen_content = std::variant<gen_image, gen_rgb_image, gen_sound, gen_bytes>;

// A rule of a scene that the common fields do not cover: what it demands, and a test that returns
// what is wrong ("" when the file keeps it).
struct gen_check {
    std::string demand;
    std::function<std::string(const gen_content&)> test;
};

struct gen_rule {
    // pictures
    int width = 0;          // exact width in pixels; 0: any
    int height = 0;         // exact height; 0: any
    int min_height = 0;     // at least this many rows
    int min_value = 0;      // every pixel within min_value..max_value
    int max_value = 255;
    int bits = 0xFF;        // pixels use only these bits (planes that are OR-ed together)
    int max_set = -1;       // at most this many non-zero pixels; -1: any
    bool rising_palette = false;  // no palette entry darker than the one before it
    // sounds
    double min_seconds = 0.0;
    int rate = 0;           // sample rate in Hz; 0: any
    int min_kbps = 0;
    // anything else the scene demands
    std::vector<gen_check> checks = {};
};

struct gen_file {
    std::string name;
    gen_rule rule;
    std::function<gen_content()> make;
};

// Every registered file, sorted by name.
const std::vector<gen_file>& gen_files();

struct gen_registrar {
    explicit gen_registrar(gen_file file);
};

#define GEN_FILE(...) \
    static const gen_registrar VELMORA_CONCAT(gen_registrar_, __LINE__){gen_file{__VA_ARGS__}}

// What is wrong with a made file, as "NAME: what the rule demands (what the file has)", or nothing.
std::optional<std::string> gen_violation(const gen_file& file, const gen_content& content);
// The file's bytes in its format (GIF, RIX, JPEG, MP3, or the bytes as made).
std::vector<std::uint8_t> gen_encode(const gen_file& file, const gen_content& content);

// Makes, checks and writes `files` into dir (only the names in `wanted`, unless it is empty).
// Each refused or unwritable file is reported on stderr and not written; returns how many failed.
int gen_write(const std::filesystem::path& dir, const std::vector<gen_file>& files, const std::set<std::string>& wanted);
