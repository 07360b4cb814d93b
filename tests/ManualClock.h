// A clock that a test moves on by hand: the windows' timers tick only inside
// advance(), in the order their ticks fall due, and at once.
#pragma once

#include "TickSource.h"

#include <algorithm>
#include <list>
#include <optional>

class ManualClock : public platform::TickSource {
public:
    std::unique_ptr<platform::Ticker> ticker(int intervalMs, std::function<void()> tick) override
    {
        entries_.push_back({intervalMs, 0, 0, false, false, std::move(tick)});
        return std::make_unique<Handle>(*this, --entries_.end());
    }

    // Moves the clock on by ms. A tick may move it on further itself (as a
    // test may while a tick's message box is open).
    void advance(int ms)
    {
        const long until = now_ + ms;
        while (true) {
            const auto due = nextDue();
            if (due == entries_.end() || due->due > until)
                break;
            now_ = std::max(now_, due->due);
            due->asked = false; // being handled: the tick may ask for the next one
            const std::function<void()> tick = due->tick; // the ticker may go meanwhile
            tick();
        }
        now_ = std::max(now_, until);
    }

    long now() const { return now_; }

    // When the next tick of any timer is due; none while none is asked for.
    std::optional<long> nextTick()
    {
        const auto due = nextDue();
        return due == entries_.end() ? std::nullopt : std::optional(due->due);
    }

private:
    struct Entry {
        int interval;
        long origin; // where the grid of its ticks starts
        long due;
        bool asked;
        bool gone;
        std::function<void()> tick;
    };

    // The first entry of the earliest due: tickers made first tick first.
    std::list<Entry>::iterator nextDue()
    {
        auto due = entries_.end();
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->asked && !entry->gone && (due == entries_.end() || entry->due < due->due))
                due = entry;
        }
        return due;
    }

    class Handle : public platform::Ticker {
    public:
        Handle(ManualClock &clock, std::list<Entry>::iterator entry) : clock_(clock), entry_(entry) {}
        ~Handle() override { entry_->gone = true; }
        void layGrid() override
        {
            entry_->asked = false;
            entry_->origin = clock_.now_;
        }
        void tickAtNextPoint() override
        {
            if (entry_->asked)
                return;
            entry_->asked = true;
            const long sinceOrigin = clock_.now_ - entry_->origin;
            entry_->due = entry_->origin + (sinceOrigin / entry_->interval + 1) * entry_->interval;
        }
        void cancel() override { entry_->asked = false; }

    private:
        ManualClock &clock_;
        std::list<Entry>::iterator entry_;
    };

    std::list<Entry> entries_;
    long now_ = 0;
};
