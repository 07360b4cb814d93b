// The game's sounds: the background music and the click.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class Sound; // what a player plays, a wave or a MIDI music (SoundPlayer.cpp)

// The soundfont files that music is synthesised with, the first usable one
// taken: ours, then the system's default.
std::vector<std::string> defaultSoundFonts();

// Plays one sound file; the device follows from the file type (.mid music, .wav wave audio).
class SoundPlayer {
public:
    // Opens, or throws Failure("MediaError", text). Nothing is heard of it, and
    // no sound device is opened, before the first play request.
    explicit SoundPlayer(const std::string &fileName,
                         const std::vector<std::string> &soundFonts = defaultSoundFonts());
    ~SoundPlayer(); // closes
    SoundPlayer(const SoundPlayer &) = delete;
    SoundPlayer &operator=(const SoundPlayer &) = delete;
    // Returns at once. A sound that still plays goes on; one that has ended
    // starts again from the beginning.
    void play() noexcept;
    // Playing now: started and not yet at its end.
    bool playing() const noexcept;
    // How many plays were asked for: a request to a sound that still plays
    // leaves no trace in the sound itself.
    int playRequests() const noexcept { return playRequests_; }

private:
    std::unique_ptr<Sound> sound_;
    int playRequests_ = 0;
};

} // namespace platform
