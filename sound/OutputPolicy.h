// When the sound output opens, keeps, replaces and closes its device: a pure
// function of what the output remembers, what it sees now and the time. The
// output's thread only waits, looks, asks and does what it is told.
#pragma once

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
// While sound is due the output looks this often, to notice that it ended.
constexpr auto LookAgain = 100ms;

enum class Device { Closed, Real, StandIn };

// What the output remembers of its device.
struct OutputState {
    Device device = Device::Closed;
    OutputTime openedAt{}; // every opening tries the real device first
    OutputClock::duration handed{}; // sound the device has asked for since it opened
    OutputTime firstAskAt{};        // when it first asked
    OutputTime playedBy{}; // when all it was handed would have been played
    bool paced = false;    // it has asked at the server's pace, not only for its first fill
    OutputTime quietSince{};
};

// What the output's thread sees when it looks.
struct Seen {
    bool asked = false;    // a play request waits to be served
    bool sounding = false; // something is due to be heard
    bool lost = false;     // the driver reports the device gone
    OutputClock::duration handed{}; // sound the device has asked for since it opened
    OutputTime askedAt{};           // when it last asked
};

enum class Action {
    Wait,
    Open,   // a real device, or the stand-in
    Reopen, // the device is closed and a new one opened
    Close,  // and the sounds free what they prepared
};

struct Step {
    OutputState state;
    Action action = Action::Wait;
    std::optional<OutputTime> wake; // look again then; none: only on a request
};

Step decide(const OutputState &state, const Seen &seen, OutputTime now);

// After an Open or a Reopen: which device opened (Closed where none did).
OutputState opened(OutputState state, Device device, OutputTime now);

} // namespace sound
