// What a WAV file must be for the click: checked whole at open, decoded later
// by the sound module.
#pragma once

#include <span>
#include <string>

namespace sound {

// The longest click that is played; a longer one is refused at open.
constexpr double WaveMaxSeconds = 5.0;
constexpr unsigned WaveMinRate = 8000;
constexpr unsigned WaveMaxRate = 384000;

// Throws Failure("MediaError") with the reason where the file is no WAV file
// of an encoding that SDL decodes, or would cost out of proportion: a data
// chunk larger than the file, a rate outside WaveMinRate … WaveMaxRate, or more
// than WaveMaxSeconds of sound.
void checkWaveFile(std::span<const unsigned char> bytes, const std::string &fileName);

} // namespace sound
