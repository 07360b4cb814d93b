// Layout check of Standard MIDI Files. FluidSynth accepts any bytes at load
// time and only gives up once playback starts, so a broken music file must be
// caught before the synthesiser sees it.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace platform {

// What is wrong with the chunk layout of a MIDI file (the MThd header and its
// MTrk track chunks), or nothing for a well-formed file.
std::optional<std::string> midiLayoutProblem(std::span<const unsigned char> bytes);

} // namespace platform
