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
// this often.
constexpr auto RealRetry = 1000ms;
// A device that asks for no buffer for this long while sound is due has
// stopped (a driver may not say so when its server goes away); a sound server
// may ask for half a second of sound at once and then nothing until it has
// played it ...
constexpr auto StallLimit = 1000ms;
// ... and its first buffer may take longer: a sound server's idle sink can
// wake as late as two seconds after a stream joins it.
constexpr auto FirstBufferLimit = 3000ms;
// While sound is due the output looks this often, to notice that it ended.
constexpr auto LookAgain = 100ms;

enum class Device { Closed, Real, StandIn };

// What the output remembers of its device.
struct OutputState {
    Device device = Device::Closed;
    OutputTime realTriedAt{};
    OutputTime progressAt{};   // when the device last asked for a buffer, or opened
    std::uint64_t buffers = 0; // how many it had asked for then
    bool answered = false;     // it has asked for one since it opened
    OutputTime quietSince{};
};

// What the output's thread sees when it looks.
struct Seen {
    bool asked = false;    // a play request waits to be served
    bool sounding = false; // something is due to be heard
    bool lost = false;     // the driver reports the device gone
    std::uint64_t buffers = 0;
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
