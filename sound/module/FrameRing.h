// A ring of 16-bit stereo frames between one writer (the music's render
// thread) and one reader (the device's thread), without a lock: each side
// owns its own counter and only reads the other's.
#pragma once

#include "SoundModule.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace sound {

class FrameRing {
public:
    // Holds up to `capacity` frames, a power of two.
    explicit FrameRing(std::size_t capacity) : samples_(2 * capacity), mask_(capacity - 1) {}

    std::size_t capacity() const noexcept { return mask_ + 1; }
    // Frames written and not yet read; exact for the writer and the reader.
    // Asked from a third thread, both counters may move between the loads: the
    // reader's is read first, so that the writer's, read after it, is at least
    // as far and the difference cannot wrap; it can only overstate, up to the
    // capacity.
    std::size_t size() const noexcept
    {
        const std::size_t read = read_.load(std::memory_order_acquire);
        return std::min(written_.load(std::memory_order_acquire) - read, capacity());
    }

    // Frames written, and frames read, since the ring was made.
    std::size_t written() const noexcept { return written_.load(std::memory_order_acquire); }
    std::size_t taken() const noexcept { return read_.load(std::memory_order_acquire); }

    // The writer: adds as many of `count` frames as there is room for, and
    // says how many; frames not yet read are never overwritten.
    std::size_t write(const std::int16_t *frames, std::size_t count) noexcept
    {
        const std::size_t at = written_.load(std::memory_order_relaxed);
        count = std::min(count, capacity() - (at - read_.load(std::memory_order_acquire)));
        for (std::size_t done = 0; done < count;) {
            const std::size_t offset = (at + done) & mask_;
            const std::size_t run = std::min(count - done, capacity() - offset);
            std::copy_n(frames + 2 * done, 2 * run, samples_.begin() + static_cast<std::ptrdiff_t>(2 * offset));
            done += run;
        }
        written_.store(at + count, std::memory_order_release);
        return count;
    }

    // The reader: mixes up to `count` frames into `frames`; returns how many it took.
    std::size_t mixOut(std::int16_t *frames, std::size_t count) noexcept
    {
        const std::size_t at = read_.load(std::memory_order_relaxed);
        const std::size_t taken = std::min(count, written_.load(std::memory_order_acquire) - at);
        for (std::size_t done = 0; done < taken;) {
            const std::size_t offset = (at + done) & mask_;
            const std::size_t run = std::min(taken - done, capacity() - offset);
            mixInto(frames + 2 * done, samples_.data() + 2 * offset, static_cast<int>(2 * run));
            done += run;
        }
        read_.store(at + taken, std::memory_order_release);
        return taken;
    }

private:
    std::vector<std::int16_t> samples_;
    const std::size_t mask_;
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> read_{0};
};

} // namespace sound
