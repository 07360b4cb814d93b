// Our synthesiser: a FluidSynth instance that plays one MIDI song with the
// first of our soundfonts that it loads. It renders ahead on a thread of its
// own (the music's render thread) into a ring that the device's thread only
// copies from. Part of the sound module.
#pragma once

#include "FrameRing.h"
#include "SoundModule.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fluidsynth/types.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sound {

class MidiSynth final : public MusicSynth {
public:
    // Loads of the first soundfont that loads only the song's presets and of
    // them only the samples, and pins them all. The song must outlive the
    // synthesiser.
    MidiSynth(const MidiSong &song, const std::vector<std::string> &soundFonts, int rate);
    ~MidiSynth() override;
    MidiSynth(const MidiSynth &) = delete;
    MidiSynth &operator=(const MidiSynth &) = delete;

    void start() noexcept override;
    bool playing() const noexcept override;
    bool sounding() const noexcept override;
    int render(std::int16_t *frames, int count) noexcept override
    {
        // The device asks for a whole buffer as the song starts, before much
        // of it has been rendered: the song begins in the first buffer that
        // it fills, rather than with a hole after its first notes.
        const bool beginning = startPending_.load() || ring_.taken() == songStart_.load();
        if (beginning && rendering_.load() && ring_.size() < std::size_t(count))
            return 0;
        return static_cast<int>(ring_.mixOut(frames, std::size_t(count)));
    }

    // The soundfont loaded; empty where none loads and the music is silent.
    const std::string &soundFont() const { return soundFont_; }

private:
    // Loads the soundfont; why not where it does not load.
    std::string load(const std::string &soundFont);
    void renderAhead();
    void restart() noexcept;
    void topUp() noexcept;
    bool renderBlock() noexcept;
    void dispatchDue(int &budget) noexcept;
    void send(const MidiEvent &event) noexcept;

    const MidiSong &song_;
    const int rate_;
    const std::int64_t lengthFrames_;
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr; // stays null where no soundfont loads: silence
    std::string soundFont_;
    std::string partName_; // the part of the soundfont loaded, if not the whole file
    FrameRing ring_;

    std::mutex mutex_; // start requests and the end, for the render thread
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<bool> startPending_{false};
    std::atomic<bool> rendering_{false};
    std::atomic<std::size_t> songStart_{0};   // the ring's frame where the song begins
    std::atomic<std::int64_t> silentUntil_{0}; // the silent rest of a rendered song ends then (steady clock)
    std::thread renderer_;

    // The render thread's own.
    std::int64_t frame_ = 0; // position in the song
    std::size_t nextEvent_ = 0;
    int quietFrames_ = 0;
    double pace_ = 1; // how many times faster than real time the device takes the music
};

} // namespace sound
