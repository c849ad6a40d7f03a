// Decodes an MP3 and renders a module through the WebAssembly builds of libmpg123 and libopenmpt with
// the calls the show's audio layer makes, and checks what comes out, so a broken build of either
// library fails here, under node, before any page is built on it.
//   decoders_check FILE.mp3   (a 0.5 s, 440 Hz stereo tone at 44100 Hz)
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
int failures = 0;

void expect(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

double rms(const std::int16_t* s, std::size_t n)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Reads what is left of the stream; returns stereo frames and keeps the samples.
std::size_t read_all(mpg123_handle* h, std::vector<std::int16_t>& pcm)
{
    std::array<unsigned char, 8192> chunk{};
    std::size_t frames = 0;
    for (;;) {
        std::size_t got = 0;
        const int err = mpg123_read(h, chunk.data(), chunk.size(), &got);
        const auto* s = reinterpret_cast<const std::int16_t*>(chunk.data());
        pcm.insert(pcm.end(), s, s + got / 2);
        frames += got / 4;
        if (err == MPG123_DONE) return frames;
        if (err != MPG123_OK && err != MPG123_NEW_FORMAT) {
            std::printf("mpg123_read: %s\n", mpg123_plain_strerror(err));
            return frames;
        }
    }
}

void check_mp3(const char* path)
{
    constexpr long tone_frames = 22050;
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    expect(h != nullptr, "mpg123_new makes a decoder");
    if (!h) return;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    long rate = 0;
    int channels = 0, encoding = 0;
    const bool opened = mpg123_open(h, path) == MPG123_OK && mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK;
    expect(opened, "mpg123_open and mpg123_getformat read the file");
    if (!opened) {
        mpg123_delete(h);
        return;
    }
    expect(rate == 44100 && channels == 2, "the tone is 44100 Hz stereo");
    mpg123_format_none(h);
    mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
    mpg123_scan(h);
    expect(mpg123_length(h) == tone_frames, "mpg123_length after a scan is the tone's exact length (gapless)");

    std::vector<std::int16_t> pcm;
    const std::size_t frames = read_all(h, pcm);
    std::printf("mp3: %zu frames decoded, rms %.0f\n", frames, rms(pcm.data(), pcm.size()));
    expect(frames == tone_frames, "every frame of the tone decodes");
    // The native library decodes the tone at rms 1945.
    const double level = rms(pcm.data(), pcm.size());
    expect(level > 1900 && level < 1990, "the decoded tone has the level the native decoder gives it");

    expect(mpg123_seek(h, tone_frames / 2, SEEK_SET) == tone_frames / 2, "mpg123_seek lands on the frame asked for");
    std::vector<std::int16_t> rest;
    expect(read_all(h, rest) == std::size_t(tone_frames / 2), "after a seek to the middle, half the tone is left");
    expect(rest.size() >= 2000 && std::memcmp(rest.data(), pcm.data() + tone_frames, 2000 * 2) == 0,
           "after a seek the samples are those at that place in the first decoding");
    mpg123_close(h);
    mpg123_delete(h);
}

// A 4-channel module made here: one looped square-wave sample, a note every 4 rows on channel 1,
// and the one pattern played twice (orders 0 and 1), at speed 6 and 125 BPM: 2 x 7.68 s.
std::vector<std::uint8_t> make_module()
{
    constexpr int sample_bytes = 64, pattern_bytes = 64 * 4 * 4;
    std::vector<std::uint8_t> m(20 + 31 * 30 + 2 + 128 + 4 + pattern_bytes + sample_bytes, 0);
    std::memcpy(m.data(), "decoders check", 14);
    std::uint8_t* s1 = m.data() + 20;
    std::memcpy(s1, "square", 6);
    s1[22] = 0;
    s1[23] = sample_bytes / 2;  // length in words, big-endian
    s1[25] = 64;                // volume
    s1[29] = sample_bytes / 2;  // loop length in words, from the start
    std::uint8_t* song = m.data() + 20 + 31 * 30;
    song[0] = 2;    // orders
    song[1] = 127;  // restart byte as trackers write it
    song[2] = 0;
    song[3] = 0;
    std::memcpy(song + 2 + 128, "M.K.", 4);
    std::uint8_t* pattern = song + 2 + 128 + 4;
    constexpr int period = 428;  // C-2
    for (int row = 0; row < 64; row += 4) {
        std::uint8_t* cell = pattern + row * 16;
        cell[0] = period >> 8;
        cell[1] = period & 0xFF;
        cell[2] = 1 << 4;  // sample 1, no effect
    }
    std::uint8_t* sample = pattern + pattern_bytes;
    for (int i = 0; i < sample_bytes; ++i) sample[i] = i < sample_bytes / 2 ? 0x40 : 0xC0;
    return m;
}

void check_module()
{
    const std::vector<std::uint8_t> bytes = make_module();
    int error = 0;
    openmpt_module* m = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                                           nullptr, nullptr, &error, nullptr, nullptr);
    expect(m != nullptr, "libopenmpt loads the module");
    if (!m) return;
    openmpt_module_set_repeat_count(m, 0);
    const double seconds = openmpt_module_get_duration_seconds(m);
    std::printf("module: %.3f s\n", seconds);
    expect(std::fabs(seconds - 15.36) < 0.01, "the module lasts two patterns at speed 6 and 125 BPM");

    std::vector<std::int16_t> out(882 * 2);
    std::size_t frames = 0;
    double level = 0;
    bool order_one_seen = false;
    for (std::size_t got = 882; got == 882;) {
        got = openmpt_module_read_interleaved_stereo(m, 44100, 882, out.data());
        frames += got;
        level = std::max(level, rms(out.data(), got * 2));
        if (openmpt_module_get_current_order(m) == 1) order_one_seen = true;
    }
    std::printf("module: %zu frames rendered, loudest chunk rms %.0f\n", frames, level);
    // The native library renders 0.1 s past the last row (681786 frames).
    expect(frames >= 15.36 * 44100 && frames < 15.5 * 44100, "rendering stops at the module's end");
    expect(level > 500, "the module renders sound");
    expect(order_one_seen, "the order advances while it plays");

    openmpt_module_set_position_order_row(m, 1, 16);
    expect(openmpt_module_get_current_order(m) == 1 && openmpt_module_get_current_row(m) == 16,
           "a jump to order 1, row 16 reports that order and row");
    openmpt_module_destroy(m);

    // A damaged module is refused with an error, not an abort: libopenmpt throws and catches while
    // it reads, which needs exceptions built in.
    std::vector<std::uint8_t> damaged(bytes.begin(), bytes.begin() + 20 + 31 * 30 + 2 + 128 + 4 + 100);
    damaged[20 + 23] = 0xFF;
    openmpt_module* bad = openmpt_module_create_from_memory2(damaged.data(), damaged.size(), openmpt_log_func_silent,
                                                             nullptr, nullptr, nullptr, &error, nullptr, nullptr);
    std::vector<std::uint8_t> noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 2654435761u >> 13);
    openmpt_module* junk = openmpt_module_create_from_memory2(noise.data(), noise.size(), openmpt_log_func_silent,
                                                              nullptr, nullptr, nullptr, &error, nullptr, nullptr);
    expect(junk == nullptr, "bytes that are no module are refused");
    if (bad) openmpt_module_destroy(bad);
    if (junk) openmpt_module_destroy(junk);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: decoders_check FILE.mp3\n");
        return 2;
    }
    check_mp3(argv[1]);
    check_module();
    std::printf("decoders check: %s\n", failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
