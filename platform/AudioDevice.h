// The one SDL_mixer output that all sound players share.
#pragma once

#include <string>

namespace platform {

// A handle on the shared output: the first handle opens it, the last one
// closes it. The output stays paused whenever nothing plays, so an idle game
// does no mixing work. Handles are made and dropped on the Qt main thread.
class AudioDevice {
public:
    // Falls back to SDL's silent "dummy" driver where the machine has no usable
    // sound output; throws Failure("MediaError", text) only if even that fails.
    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice &) = delete;
    AudioDevice &operator=(const AudioDevice &) = delete;

    // Runs the output until nothing plays any more; call right after starting a sound.
    void wake() noexcept;

    // A start that waits for its sound to load keeps the output running until
    // it is over; endPendingStart() comes after the sound has been started
    // (or given up) and may be called from any thread.
    void beginPendingStart() noexcept;
    void endPendingStart() noexcept;
};

// SDL's text of the last error on this thread, or "Unknown error code" where there is none.
std::string sdlErrorText();

} // namespace platform
