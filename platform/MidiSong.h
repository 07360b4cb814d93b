// A standard MIDI file read whole into timed events, the way our synthesiser
// plays it; whatever the reader refuses, the game refuses at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Why a file cannot be played.
class MidiFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MidiEvent {
    std::int64_t microseconds; // from the start of the song
    std::uint8_t status;       // a channel message (0x80 … 0xEF), or 0xF0 for a system exclusive message
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint32_t sysexStart = 0; // the message's bytes in MidiSong::sysex, without F0 and the closing F7
    std::uint32_t sysexLength = 0;
};

// A bank and program that some channel selects: the synthesiser loads the
// samples of these presets only.
struct MidiPreset {
    int bank;
    int program;
    bool operator==(const MidiPreset &) const = default;
};

struct MidiSong {
    std::vector<MidiEvent> events; // in playing order
    std::vector<std::uint8_t> sysex;
    std::vector<MidiPreset> presets;
    // Bit n: channel n plays a note before its first program change, on the
    // preset that a synthesiser starts every channel with.
    std::uint16_t defaultChannels = 0;
    std::int64_t lengthMicroseconds = 0; // up to the last track's end
};

// What a file may cost; beyond it the file is refused.
constexpr std::size_t MidiMaxFileBytes = 8 * 1024 * 1024;
constexpr std::size_t MidiMaxEvents = 500'000;
constexpr std::int64_t MidiMaxMicroseconds = 2LL * 60 * 60 * 1'000'000;

// Reads formats 0, 1 and 2 with metrical or SMPTE timing; foreign chunks are
// skipped. Throws MidiFormatError with the reason.
MidiSong readMidiSong(std::span<const unsigned char> bytes);

} // namespace platform
