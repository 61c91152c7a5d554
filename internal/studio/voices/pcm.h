#pragma once
// Sound as 16-bit signed mono samples at 48 kHz, the form in which narration
// previews and film narration tracks are assembled in memory: the stretch
// that holds the voice, and the WAV file (or bytes) of a track.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace studio {

inline constexpr int kPCMRate = 48000;

// The samples of raw s16le bytes (as ffmpeg writes "-f s16le"); an odd last
// byte is dropped.
std::vector<int16_t> muestrasPCM(std::string_view bytes);

// The samples cut to the audible voice: a sample is loud when its magnitude
// exceeds 150; the voice is audible with at least 400 loud samples, 0.1 s
// from the first loud sample to the end of the last and a peak of at least
// 450, else "pista sin voz audible". Kept: from 0.05 s before the first loud
// sample to 0.1 s after the end of the last (within the samples).
Result<std::vector<int16_t>> recortarVoz(std::span<const int16_t> samples);

// The canonical 44-byte header of a mono 16-bit PCM WAV at 48 kHz for
// dataBytes bytes of samples.
std::string cabeceraWAV(uint32_t dataBytes);
// The header and the samples, little-endian: a whole WAV file; more samples
// than a WAV's 32-bit sizes hold are refused.
Result<std::string> wavPCM(std::span<const int16_t> samples);
// Writes wavPCM(samples) to path in one piece (mode 0644).
Result<void> escribirPCM(const std::string& path, std::span<const int16_t> samples);

}  // namespace studio
