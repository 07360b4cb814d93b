// A WAV file decoded at open into the shared output's sample format.
#pragma once

#include <span>
#include <string>

struct Mix_Chunk;

namespace platform {

// The longest click that is played; a longer one is refused at open.
constexpr double WaveMaxSeconds = 5.0;
constexpr int WaveMinRate = 8000;
constexpr int WaveMaxRate = 384000;

// Decodes the file's bytes into a chunk of 16-bit stereo frames at `rate`,
// which Mix_FreeChunk releases. Throws Failure("MediaError") with the reason.
Mix_Chunk *decodeWave(std::span<const unsigned char> bytes, const std::string &fileName, int rate);

} // namespace platform
