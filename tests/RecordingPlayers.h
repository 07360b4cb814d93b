// Sound players that keep count of the play requests for each file, so that a
// test can tell what would have sounded. On their own they make no sound;
// given the game's players, they open those (with their failures) and pass
// each request on.
#pragma once

#include "MediaPlayer.h"

#include <map>
#include <memory>
#include <string>

class RecordingPlayers : public platform::MediaPlayers {
public:
    explicit RecordingPlayers(platform::MediaPlayers *sounding = nullptr) : sounding_(sounding) {}

    std::unique_ptr<platform::MediaPlayer> open(const std::string &fileName) override
    {
        auto player = sounding_ != nullptr ? sounding_->open(fileName) : nullptr;
        return std::make_unique<Player>(requests_[fileName], std::move(player));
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
        Player(int &count, std::unique_ptr<platform::MediaPlayer> sounding)
            : count_(count), sounding_(std::move(sounding))
        {
        }
        void play() noexcept override
        {
            ++count_;
            if (sounding_)
                sounding_->play();
        }
        int &count_;
        std::unique_ptr<platform::MediaPlayer> sounding_;
    };

    platform::MediaPlayers *sounding_;
    std::map<std::string, int> requests_;
};
