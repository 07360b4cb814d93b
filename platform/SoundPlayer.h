// The game's sounds: the background music and the click.
#pragma once

#include <memory>
#include <string>

namespace platform {

class Sound; // what a player plays, a wave or a MIDI music (SoundPlayer.cpp)

// Plays one sound file; the device follows from the file type (.mid music, .wav wave audio).
class SoundPlayer {
public:
    explicit SoundPlayer(const std::string &fileName); // opens, or throws Failure("MediaError", text)
    ~SoundPlayer();                                     // closes
    SoundPlayer(const SoundPlayer &) = delete;
    SoundPlayer &operator=(const SoundPlayer &) = delete;
    // Returns at once. A sound that still plays goes on; one that has ended
    // starts again from the beginning.
    void play() noexcept;
    // How many plays were asked for: a request to a sound that still plays
    // leaves no trace in the sound itself.
    int playRequests() const noexcept { return playRequests_; }

private:
    std::unique_ptr<Sound> sound_;
    int playRequests_ = 0;
};

} // namespace platform
