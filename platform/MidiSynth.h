// Our synthesiser: a FluidSynth instance that plays one MIDI song with the
// soundfont that we name. Part of the sound module.
#pragma once

#include "SoundModule.h"

#include <atomic>
#include <cstdint>
#include <fluidsynth/types.h>
#include <string>

namespace platform {

class MidiSynth final : public MusicSynth {
public:
    // Loads of the soundfont only the song's presets and of them only the samples.
    // The song must outlive the synthesiser.
    MidiSynth(const MidiSong &song, const std::string &soundFont, int rate);
    ~MidiSynth() override;
    MidiSynth(const MidiSynth &) = delete;
    MidiSynth &operator=(const MidiSynth &) = delete;

    void start() noexcept override { startPending_ = true; }
    bool playing() const noexcept override { return playing_.load(); }
    bool sounding() const noexcept override { return playing_.load() || ringing_.load() || startPending_.load(); }
    void render(std::int16_t *frames, int count) noexcept override;

private:
    void restart() noexcept;
    void dispatchDue(int &budget) noexcept;
    void send(const MidiEvent &event) noexcept;

    const MidiSong &song_;
    const int rate_;
    const std::int64_t lengthFrames_;
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr; // stays null where the soundfont cannot be loaded: silence
    std::string partName_;            // the part of the soundfont loaded, if not the whole file
    std::atomic<bool> startPending_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> ringing_{false};
    // The audio thread's own.
    std::int64_t frame_ = 0; // position in the song
    std::size_t nextEvent_ = 0;
    int quietFrames_ = 0;
};

} // namespace platform
