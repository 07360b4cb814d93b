// What a window asks of a sound player, and where its players come from: the
// game's own players in the program (app/GameSound.h), players that only keep
// count in tests.
#pragma once

#include <memory>
#include <string>

namespace platform {

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    // Returns at once. A sound that still plays goes on; one that has ended
    // starts again from the beginning.
    virtual void play() noexcept = 0;
};

class MediaPlayers {
public:
    virtual ~MediaPlayers() = default;
    // Opens a player for the file, or throws Failure("MediaError", text).
    virtual std::unique_ptr<MediaPlayer> open(const std::string &fileName) = 0;
};

} // namespace platform
