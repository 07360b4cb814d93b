// Sound players that make no sound: they keep count of the play requests for
// each file, so that a test can tell what would have sounded.
#pragma once

#include "MediaPlayer.h"

#include <map>
#include <memory>
#include <string>

class RecordingPlayers : public platform::MediaPlayers {
public:
    std::unique_ptr<platform::MediaPlayer> open(const std::string &fileName) override
    {
        return std::make_unique<Player>(requests_[fileName]);
    }

    int requests(const std::string &fileName) const
    {
        const auto found = requests_.find(fileName);
        return found != requests_.end() ? found->second : 0;
    }
    int clicks() const { return requests("soubory/klik.wav"); }
    int music() const { return requests("soubory/hudba.mid"); }

private:
    struct Player : platform::MediaPlayer {
        explicit Player(int &count) : count_(count) {}
        void play() noexcept override { ++count_; }
        int &count_;
    };

    std::map<std::string, int> requests_;
};
