// A standard MIDI file read whole into timed events, the way our synthesiser
// plays it; whatever the reader refuses, the game refuses at start-up.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace sound {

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

// The channel that plays drums (channel 10, counted from 1), and the bank
// that it plays, whatever bank it chooses.
constexpr int MidiDrumChannel = 9;
constexpr int MidiDrumBank = 128;

// A bank and program that some channel selects, and the keys played on it:
// the synthesiser loads the samples of these presets, for these keys only.
struct MidiPreset {
    int bank;
    int program;
    std::bitset<128> keys = {};
};

struct MidiSong {
    std::vector<MidiEvent> events; // in playing order
    std::vector<std::uint8_t> sysex;
    // Those that program changes choose, banks chosen by controller 0, and
    // those that a synthesiser starts the channels with where a channel plays
    // before its first program change: program 0, of bank 128 on the drum channel.
    std::vector<MidiPreset> presets;
    // Bit n: channel n plays a note before its first program change.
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

} // namespace sound
