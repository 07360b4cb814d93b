/*
 * Decides from times and buffer counts alone what to do with the output device, and touches no
 * device itself. The caller carries out the action and passes the result to opened(), which
 * restarts the clocks that decide() measures against.
 */
#include "OutputPolicy.h"

#include <algorithm>

namespace sound {

Step decide(const OutputState &state, const Seen &seen, OutputTime now)
{
    // Without a wake time, a closed output sleeps until a request.
    if (state.device == Device::Closed)
        return {state, seen.asked ? Action::Open : Action::Wait, std::nullopt};

    OutputState next = state;
    if (seen.buffers != state.buffers) {
        next.buffers = seen.buffers;
        next.progressAt = now;
        next.answered = true;
    }
    const bool due = seen.asked || seen.sounding;
    if (due)
        next.quietSince = now;
    if (seen.lost)
        return {next, due ? Action::Reopen : Action::Close, std::nullopt};
    if (!due) {
        const OutputTime closeAt = next.quietSince + IdleClose;
        // Woken just when the quiet has lasted long enough.
        return now >= closeAt ? Step{next, Action::Close, std::nullopt} : Step{next, Action::Wait, closeAt};
    }
    OutputTime replaceAt = next.progressAt + (next.answered ? StallLimit : FirstBufferLimit);
    if (next.device == Device::StandIn)
        replaceAt = std::min(replaceAt, next.realTriedAt + RealRetry);
    if (now >= replaceAt)
        return {next, Action::Reopen, std::nullopt};
    // Sounds end without a word: look again soon, to notice the quiet.
    return {next, Action::Wait, std::min(replaceAt, now + LookAgain)};
}

OutputState opened(OutputState state, Device device, OutputTime now)
{
    state.device = device;
    state.realTriedAt = now; // every opening tries the real device first
    state.progressAt = now;
    // The count restarts, so the new device's first buffer shows as a change.
    state.buffers = 0;
    state.answered = false;
    state.quietSince = now;
    return state;
}

} // namespace sound
