#include "OutputPolicy.h"

#include <algorithm>

namespace sound {

Step decide(const OutputState &state, const Seen &seen, OutputTime now)
{
    if (state.device == Device::Closed)
        return {state, seen.asked ? Action::Open : Action::Wait, std::nullopt};

    OutputState next = state;
    if (seen.handed != state.handed) {
        if (state.handed == OutputClock::duration::zero())
            next.firstAskAt = seen.askedAt;
        next.paced = state.paced || seen.askedAt - next.firstAskAt > PaceSpan;
        // The server plays what it is handed in real time, from when it asks.
        next.playedBy = std::max(state.playedBy, seen.askedAt) + (seen.handed - state.handed);
        next.handed = seen.handed;
    }
    const bool due = seen.asked || seen.sounding;
    if (due)
        next.quietSince = now;
    if (seen.lost)
        return {next, due ? Action::Reopen : Action::Close, std::nullopt};
    if (!due) {
        const OutputTime closeAt = next.quietSince + IdleClose;
        return now >= closeAt ? Step{next, Action::Close, std::nullopt} : Step{next, Action::Wait, closeAt};
    }
    OutputTime replaceAt = next.playedBy + StallLimit;
    if (!next.paced)
        replaceAt = std::max(replaceAt, next.openedAt + FirstBufferLimit);
    if (next.device == Device::StandIn)
        replaceAt = std::min(replaceAt, next.openedAt + RealRetry);
    if (now >= replaceAt)
        return {next, Action::Reopen, std::nullopt};
    // Sounds end without a word: look again soon, to notice the quiet.
    return {next, Action::Wait, std::min(replaceAt, now + LookAgain)};
}

OutputState opened(OutputState state, Device device, OutputTime now)
{
    state.device = device;
    state.openedAt = now;
    state.handed = {};
    state.firstAskAt = now;
    state.playedBy = now;
    state.paced = false;
    state.quietSince = now;
    return state;
}

} // namespace sound
