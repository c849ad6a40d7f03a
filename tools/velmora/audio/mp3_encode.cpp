#include "tools/velmora/audio/mp3_encode.h"

#include <lame/lame.h>

#include <algorithm>
#include <stdexcept>

std::vector<std::uint8_t> mp3_encode(std::span<const std::int16_t> interleaved, int channels, int rate, int kbps)
{
    if (channels != 1 && channels != 2) throw std::invalid_argument("mp3_encode: one or two channels");
    lame_global_flags* lame = lame_init();
    if (!lame) throw std::runtime_error("lame: cannot start the encoder");
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 2 ? JOINT_STEREO : MONO);
    lame_set_brate(lame, kbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_quality(lame, 5);
    // The Info frame carries the encoder delay and padding, so a gapless decoder (mpg123) gives back
    // exactly the samples encoded and the show's clock is not late by the encoder's delay.
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        throw std::runtime_error("lame: parameters refused");
    }
    std::vector<std::uint8_t> out;
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    constexpr std::size_t chunk = 8192;
    std::vector<unsigned char> buffer(chunk * 5 / 4 + 7200);
    for (std::size_t pos = 0; pos < frames; pos += chunk) {
        const int n = static_cast<int>(std::min(chunk, frames - pos));
        // LAME takes a non-const pointer but does not write through it.
        auto* pcm = const_cast<short*>(reinterpret_cast<const short*>(interleaved.data() + pos * static_cast<std::size_t>(channels)));
        const int bytes = channels == 2
                              ? lame_encode_buffer_interleaved(lame, pcm, n, buffer.data(), static_cast<int>(buffer.size()))
                              : lame_encode_buffer(lame, pcm, pcm, n, buffer.data(), static_cast<int>(buffer.size()));
        if (bytes < 0) {
            lame_close(lame);
            throw std::runtime_error("lame: encoding failed");
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
    }
    const int bytes = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    if (bytes > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
    // LAME left room for the Info frame at the start of the stream; fill it in now that it knows the totals.
    const std::size_t tag = lame_get_lametag_frame(lame, buffer.data(), buffer.size());
    if (tag > 0 && tag <= out.size()) std::copy(buffer.begin(), buffer.begin() + static_cast<long>(tag), out.begin());
    lame_close(lame);
    return out;
}
