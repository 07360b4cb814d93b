#include "OutputPolicy.h"

#include <algorithm>

namespace sound {

namespace {

struct DeviceStep {
    DeviceState state;
    Action action = Action::Wait;
    std::optional<OutputTime> wake;
};

bool isDue(const DeviceSeen &seen)
{
    return seen.asked || seen.sounding;
}

DeviceStep decideDevice(const DeviceState &state, const DeviceSeen &seen, OutputTime now)
{
    if (state.device == Device::Closed)
        return {state, seen.asked ? Action::Open : Action::Wait, std::nullopt};

    DeviceState next = state;
    if (seen.handed != state.handed) {
        if (state.handed == OutputClock::duration::zero())
            next.firstAskAt = seen.askedAt;
        next.paced = state.paced || seen.askedAt - next.firstAskAt > PaceSpan;
        // The server plays what it is handed in real time, from when it asks.
        // Of the asks since the last look only their sum and the last one are
        // known: all of it plays after what was handed before, and the last
        // one after it was asked.
        const OutputClock::duration newly = seen.handed - state.handed;
        next.playedBy = std::max(state.playedBy + newly, seen.askedAt + std::min(seen.lastAsk, newly));
        next.handed = seen.handed;
    }
    const bool due = isDue(seen);
    // The quiet begins at the first look that finds it: the device's thread
    // wakes the output's as a sound runs out.
    if (due || state.due)
        next.quietSince = now;
    next.due = due;
    if (seen.lost)
        return {next, due ? Action::Reopen : Action::Close, std::nullopt};
    if (!due) {
        const OutputTime closeAt = next.quietSince + IdleClose;
        return now >= closeAt ? DeviceStep{next, Action::Close, std::nullopt} : DeviceStep{next, Action::Wait, closeAt};
    }
    OutputTime replaceAt = next.playedBy + StallLimit;
    if (!next.paced)
        replaceAt = std::max(replaceAt, next.openedAt + FirstBufferLimit);
    if (next.device == Device::StandIn)
        replaceAt = std::min(replaceAt, next.openedAt + RealRetry);
    if (now >= replaceAt)
        return {next, Action::Reopen, std::nullopt};
    return {next, Action::Wait, replaceAt};
}

} // namespace

Step decide(const OutputState &state, const Seen &seen, OutputTime now)
{
    Step step;
    bool replaced = false;
    for (int stream = 0; stream < StreamCount; ++stream) {
        const auto s = std::size_t(stream);
        const DeviceStep device = decideDevice(state[s], seen[s], now);
        step.state[s] = device.state;
        step.actions[s] = device.action;
        replaced = replaced || device.action == Action::Reopen;
        if (device.wake && (!step.wake || *device.wake < *step.wake))
            step.wake = device.wake;
    }
    if (!replaced)
        return step;
    for (int stream = 0; stream < StreamCount; ++stream) {
        const auto s = std::size_t(stream);
        if (step.actions[s] != Action::Wait)
            continue;
        if (isDue(seen[s]))
            step.actions[s] = Action::Reopen;
        else if (state[s].device != Device::Closed)
            step.actions[s] = Action::Close;
    }
    step.wake = std::nullopt;
    return step;
}

DeviceState opened(DeviceState state, Device device, OutputTime now)
{
    state.device = device;
    state.openedAt = now;
    state.handed = {};
    state.firstAskAt = now;
    state.playedBy = now;
    state.paced = false;
    state.due = false;
    state.quietSince = now;
    return state;
}

} // namespace sound
