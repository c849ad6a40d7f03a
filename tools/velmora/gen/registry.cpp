/*
 * Holds every registered data file, checks what its maker returns against its rule, and turns it
 * into the bytes of its format. The format always comes from the name's extension. GEN_FILE
 * registrars fill the list before main, and each one re-sorts it by name. gen_write then runs
 * make, gen_violation and gen_encode in that order for each file; gen_encode relies on the kind
 * check in gen_violation, because its std::get calls throw on the wrong alternative.
 */
#include "tools/velmora/gen/registry.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tools/velmora/audio/mp3_encode.h"
#include "tools/velmora/writers/gif_write.h"
#include "tools/velmora/writers/jpeg_write.h"
#include "tools/velmora/writers/rix_write.h"

namespace {

// The list is a function-local static, so registrars in other source files find it already
// constructed whatever order their static initialisers run in.
std::vector<gen_file>& registry()
{
    static std::vector<gen_file> files;
    return files;
}

enum class gen_format { gif, rix, jpeg, mp3, raw };

// The extension is lower-cased, so "MAP.GIF" counts as gif. A name with no dot, or one ending in
// ".jpeg", is raw.
gen_format format_of(const std::string& name)
{
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (ext == "gif") return gen_format::gif;
    if (ext == "rix" || ext == "scx") return gen_format::rix;
    if (ext == "jpg") return gen_format::jpeg;
    if (ext == "mp3") return gen_format::mp3;
    return gen_format::raw;
}

// The message is cut at 255 characters, which is ample for the fixed texts below.
std::string format(const char* fmt, auto... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// A zero width or height means any size; min_height still applies to an image whose height was
// fixed.
std::string picture_violation(const gen_rule& rule, int width, int height)
{
    if (rule.width && width != rule.width) return format("must be %d pixels wide (is %d)", rule.width, width);
    if (rule.height && height != rule.height) return format("must be %d rows high (is %d)", rule.height, height);
    if (height < rule.min_height) return format("must have at least %d rows (has %d)", rule.min_height, height);
    return "";
}

std::string pixel_violation(const gen_rule& rule, const gen_image& image)
{
    // The size test comes first, so the index arithmetic below never reads past the pixels. Only
    // the first broken rule is reported.
    if (image.width < 1 || image.height < 1 || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        return format("has %zu pixels for %d by %d", image.pixels.size(), image.width, image.height);
    if (auto size = picture_violation(rule, image.width, image.height); !size.empty()) return size;
    int set = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const int p = image.pixels[i];
        // The position is recovered from the flat index: at width 256, index 513 is pixel 1,2.
        const int x = static_cast<int>(i % image.width), y = static_cast<int>(i / image.width);
        if (p < rule.min_value || p > rule.max_value)
            return format("values must stay within %d..%d (pixel %d,%d is %d)", rule.min_value, rule.max_value, x, y, p);
        // Any bit outside the mask fails: with bits 0x0F, a pixel of 0x12 is refused.
        if (p & ~rule.bits) return format("pixels may use only the bits 0x%02X (pixel %d,%d is 0x%02X)", rule.bits, x, y, p);
        set += p != 0;
    }
    if (rule.max_set >= 0 && set > rule.max_set)
        return format("may have at most %d non-zero pixels (has %d)", rule.max_set, set);
    if (rule.rising_palette) {
        for (int i = 1; i < 256; ++i)
            if (gen_brightness(image.palette[i]) < gen_brightness(image.palette[i - 1]))
                return format("palette must rise in brightness (entry %d is darker than entry %d)", i, i - 1);
    }
    return "";
}

std::string sound_violation(const gen_rule& rule, const gen_sound& sound)
{
    // The samples are interleaved pairs, so a frame is two samples: 88200 samples at 44100 Hz last
    // 1.0 s. A rate of 0 or below counts as 0 s.
    const double seconds = sound.rate > 0 ? static_cast<double>(sound.samples.size() / 2) / sound.rate : 0.0;
    if (rule.rate && sound.rate != rule.rate) return format("must be sampled at %d Hz (is %d Hz)", rule.rate, sound.rate);
    if (seconds < rule.min_seconds) return format("must last at least %.1f s (lasts %.3f s)", rule.min_seconds, seconds);
    if (sound.kbps < rule.min_kbps) return format("must be encoded at %d kbit/s or more (asks for %d)", rule.min_kbps, sound.kbps);
    return "";
}

const char* kind_name(const gen_content& c)
{
    // The order must match the alternatives of gen_content, because index() picks the entry.
    static const char* names[] = {"an 8-bit picture", "a colour picture", "a sound", "raw bytes"};
    return names[c.index()];
}

}  // namespace

const std::vector<gen_file>& gen_files() { return registry(); }

// A name registered twice throws rather than letting a later file shadow an earlier one. Sorting
// after every insertion keeps gen_files() in name order.
gen_registrar::gen_registrar(gen_file file)
{
    auto& r = registry();
    for (const auto& f : r)
        if (f.name == file.name) throw std::logic_error("gen: " + file.name + " is registered twice");
    r.push_back(std::move(file));
    std::sort(r.begin(), r.end(), [](const gen_file& a, const gen_file& b) { return a.name < b.name; });
}

std::optional<std::string> gen_violation(const gen_file& file, const gen_content& content)
{
    const gen_format fmt = format_of(file.name);
    std::string problem;
    // A GIF or RIX needs an 8-bit picture, and a JPEG takes either picture kind. An MP3 needs a
    // sound, and every other extension needs raw bytes.
    const bool kind_fits = fmt == gen_format::gif || fmt == gen_format::rix ? std::holds_alternative<gen_image>(content)
                           : fmt == gen_format::jpeg ? std::holds_alternative<gen_image>(content) ||
                                                           std::holds_alternative<gen_rgb_image>(content)
                           : fmt == gen_format::mp3 ? std::holds_alternative<gen_sound>(content)
                                                    : std::holds_alternative<gen_bytes>(content);
    if (!kind_fits) {
        problem = format("the file kind of its name cannot hold %s", kind_name(content));
    } else if (const auto* image = std::get_if<gen_image>(&content)) {
        problem = pixel_violation(file.rule, *image);
    } else if (const auto* rgb = std::get_if<gen_rgb_image>(&content)) {
        if (rgb->pixels.size() != static_cast<std::size_t>(rgb->width) * rgb->height || rgb->width < 1 || rgb->height < 1)
            problem = format("has %zu pixels for %d by %d", rgb->pixels.size(), rgb->width, rgb->height);
        else
            problem = picture_violation(file.rule, rgb->width, rgb->height);
    } else if (const auto* sound = std::get_if<gen_sound>(&content)) {
        problem = sound_violation(file.rule, *sound);
    }
    // The scene's own checks run only once the common fields pass, and the first failing check
    // ends the loop.
    for (const gen_check& check : file.rule.checks) {
        if (!problem.empty()) break;
        if (const std::string found = check.test(content); !found.empty()) problem = check.demand + " (" + found + ")";
    }
    if (problem.empty()) return std::nullopt;
    return file.name + ": " + problem;
}

// Precondition: the content has passed gen_violation, or std::get throws std::bad_variant_access.
std::vector<std::uint8_t> gen_encode(const gen_file& file, const gen_content& content)
{
    switch (format_of(file.name)) {
    case gen_format::gif: {
        const auto& image = std::get<gen_image>(content);
        return gif_encode(image.width, image.height, image.pixels, image.palette_bytes());
    }
    case gen_format::rix: {
        const auto& image = std::get<gen_image>(content);
        return rix_encode(image.width, image.height, image.pixels, image.palette_bytes());
    }
    case gen_format::jpeg:
        // Grey JPEGs are always encoded at quality 90, while colour ones use the picture's own
        // quality and sampling.
        if (const auto* grey = std::get_if<gen_image>(&content))
            return jpeg_encode_grey(grey->width, grey->height, grey->pixels, 90);
        else {
            const auto& rgb = std::get<gen_rgb_image>(content);
            return jpeg_encode_rgb(rgb.width, rgb.height, rgb.bytes(),
                                   rgb.subsample_2x2 ? jpeg_sampling::h2v2 : jpeg_sampling::h2v1, rgb.quality);
        }
    case gen_format::mp3: {
        const auto& sound = std::get<gen_sound>(content);
        return mp3_encode_stereo(sound.samples, sound.rate, sound.kbps);
    }
    case gen_format::raw:
        break;
    }
    // Raw files are written exactly as made.
    return std::get<gen_bytes>(content);
}

int gen_write(const std::filesystem::path& dir, const std::vector<gen_file>& files, const std::set<std::string>& wanted)
{
    int failures = 0;
    for (const gen_file& file : files) {
        // An empty wanted set selects every file.
        if (!wanted.empty() && !wanted.count(file.name)) continue;
        const gen_content content = file.make();
        if (const auto problem = gen_violation(file, content)) {
            std::fprintf(stderr, "velmora gen: refused %s\n", problem->c_str());
            ++failures;
            continue;
        }
        const auto bytes = gen_encode(file, content);
        // The output is truncated first, so a failed write can leave a partial or empty file
        // behind before the error is reported.
        std::ofstream out(dir / file.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "velmora gen: cannot write %s\n", (dir / file.name).c_str());
            ++failures;
            continue;
        }
        // Some files take seconds to make (the soundtrack most): one line each shows the work going on.
        std::printf("velmora gen: %s (%zu bytes)\n", (dir / file.name).c_str(), bytes.size());
        std::fflush(stdout);
    }
    // Zero means every selected file was made, passed its rule and was written.
    return failures;
}
