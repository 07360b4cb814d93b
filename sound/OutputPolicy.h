// When the sound output opens, keeps, replaces and closes its devices, one
// for each stream: a pure function of what the output remembers, what it
// sees now and the time. The output's thread only waits, looks, asks and
// does what it is told.
#pragma once

#include "SoundModule.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace sound {

using OutputClock = std::chrono::steady_clock;
using OutputTime = OutputClock::time_point;
using namespace std::chrono_literals;

// Closed this long after the last sound has been heard: the stream then
// leaves the sound server within two seconds of the last audible sample.
constexpr auto IdleClose = 800ms;
// While sound is due on the silent stand-in, the real device is tried again
// this often: a sound server that comes back has the stream again within a second.
constexpr auto RealRetry = 500ms;
// A device is judged by the sound it has been handed: it has stopped (a driver
// may not say so when its server goes away) when it asks for nothing this
// long after all it was handed would have been played ...
constexpr auto StallLimit = 500ms;
// ... but not before the server has shown its pace: an idle sink may take
// the first buffer at once and then ask for nothing for two seconds, until it
// wakes. A device's first fill comes in one go; asks spread over more than
// PaceSpan are the server's own.
constexpr auto FirstBufferLimit = 3000ms;
constexpr auto PaceSpan = 10ms;

enum class Device { Closed, Real, StandIn };

// What the output remembers of a stream's device.
struct DeviceState {
    Device device = Device::Closed;
    OutputTime openedAt{}; // every opening tries the real device first
    OutputClock::duration handed{}; // sound the device has asked for since it opened
    OutputTime firstAskAt{};        // when it first asked
    OutputTime playedBy{}; // when all it was handed would have been played
    bool paced = false;    // it has asked at the server's pace, not only for its first fill
    bool due = false;      // sound was due at the last look
    OutputTime quietSince{};
};

// What the output's thread sees of a stream when it looks.
struct DeviceSeen {
    bool asked = false;    // a play request waits to be served
    bool sounding = false; // something is due to be heard
    bool lost = false;     // the driver reports the device gone
    OutputClock::duration handed{}; // sound the device has asked for since it opened
    OutputTime askedAt{};           // when it last asked
    OutputClock::duration lastAsk{}; // how much it asked for then
};

// By stream (Stream::Music, Stream::Clicks).
using OutputState = std::array<DeviceState, StreamCount>;
using Seen = std::array<DeviceSeen, StreamCount>;

enum class Action {
    Wait,
    Open,   // a real device, or the stand-in
    Reopen, // the device is closed and a new one opened
    Close,  // and the sounds free what they prepared
};

struct Step {
    OutputState state;
    std::array<Action, StreamCount> actions{}; // by stream: the closings come before the openings
    // Look again then; none: only on a message. Sounds end without a word, so
    // the device's thread wakes the output's as a sound it mixes runs out.
    std::optional<OutputTime> wake;
};

// The devices share SDL's audio, on one driver: where one is replaced, so is
// the other, or it is closed where nothing of its stream is due.
Step decide(const OutputState &state, const Seen &seen, OutputTime now);

// After an Open or a Reopen: which device opened (Closed where none did).
DeviceState opened(DeviceState state, Device device, OutputTime now);

} // namespace sound
