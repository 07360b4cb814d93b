// The game's sound players, the background music and the click: opened and
// asked to play on the window's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sound {

class Sound; // what a player plays, a wave or a MIDI music (SoundPlayer.cpp)

// The soundfont files that music is synthesised with, the first that loads
// taken: ours, then the system's default.
std::vector<std::string> defaultSoundFonts();

// SDL's PulseAudio driver gives its stream no role, so the desktop's mixer
// and its policies would not know it for a game's. libpulse adds the
// properties named in PULSE_PROP to every stream of the program: the role is
// added to what the player has put there, unless the player named a role.
// It changes the environment, so the program calls it first, before any
// thread of its own or of its libraries could be reading the environment.
void tellPulseAudioTheRole();

// Plays one sound file; the device follows from the file type (.mid music, .wav wave audio).
class SoundPlayer final {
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

private:
    std::unique_ptr<Sound> sound_;
};

} // namespace sound
