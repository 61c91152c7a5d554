/*
 * Turns raw s16le bytes into samples, cuts samples to their audible stretch and wraps them as a
 * WAV. Building runs one way: the file write uses the in-memory WAV, which starts from the header.
 * No state is kept between calls.
 */
#include "voices/pcm.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/files.h"

namespace studio {

namespace {

constexpr int kFuerte = 150;      // a sample louder than this is voice
constexpr size_t kMinFuertes = 400;
constexpr size_t kMinTramo = 4800;  // 0.1 s from the first loud sample to the end of the last
constexpr int kMinPico = 450;
constexpr size_t kAntes = 2400;     // 0.05 s kept before the voice
constexpr size_t kDespues = 4800;   // 0.1 s kept after it

void le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace

std::vector<int16_t> muestrasPCM(std::string_view bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); i++) {
        auto lo = uint16_t(uint8_t(bytes[2 * i])), hi = uint16_t(uint8_t(bytes[2 * i + 1]));
        // The uint8_t casts stop a negative char from spreading its sign: bytes 6A FF give 0xFF6A,
        // which is -150.
        out[i] = int16_t(uint16_t(lo | (hi << 8)));
    }
    return out;
}

Result<std::vector<int16_t>> recortarVoz(std::span<const int16_t> samples) {
    size_t fuertes = 0, primera = 0, ultima = 0;
    int pico = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        // Widened to int, so -32768 has the magnitude 32768, which int16_t can't hold.
        int m = std::abs(int(samples[i]));
        pico = std::max(pico, m);
        if (m <= kFuerte) continue;
        if (fuertes == 0) primera = i;
        ultima = i;
        fuertes++;
    }
    // Loud samples from 10000 to 14799 span exactly 4800 and pass; in a long enough track the
    // range kept is then 7600 up to 19600.
    if (fuertes < kMinFuertes || ultima + 1 - primera < kMinTramo || pico < kMinPico)
        return fail("pista sin voz audible");
    // Comparing first keeps the unsigned subtraction from wrapping when the voice starts early.
    size_t desde = primera > kAntes ? primera - kAntes : 0;
    size_t hasta = std::min(samples.size(), ultima + 1 + kDespues);
    return std::vector<int16_t>(samples.begin() + long(desde), samples.begin() + long(hasta));
}

std::string cabeceraWAV(uint32_t dataBytes) {
    std::string h = "RIFF";
    le(h, 36 + dataBytes, 4);
    h += "WAVEfmt ";
    le(h, 16, 4);
    le(h, 1, 2);  // PCM
    le(h, 1, 2);  // one channel
    le(h, kPCMRate, 4);
    le(h, kPCMRate * 2, 4);
    le(h, 2, 2);   // block alignment
    le(h, 16, 2);  // bits per sample
    h += "data";
    le(h, dataBytes, 4);
    return h;
}

Result<std::string> wavPCM(std::span<const int16_t> samples) {
    // The RIFF size is 36 plus the data bytes, so 36 is taken off before halving; the largest
    // count, 2147483629, still fits.
    if (samples.size() > (std::numeric_limits<uint32_t>::max() - 36) / 2)
        return fail("la pista es demasiado larga para un archivo WAV");
    std::string out = cabeceraWAV(uint32_t(samples.size() * 2));
    out.reserve(out.size() + samples.size() * 2);
    for (int16_t s : samples) le(out, uint16_t(s), 2);
    return out;
}

Result<void> escribirPCM(const std::string& path, std::span<const int16_t> samples) {
    std::string wav = TRY(wavPCM(samples));
    return writeFile(path, wav, 0644);
}

}  // namespace studio
