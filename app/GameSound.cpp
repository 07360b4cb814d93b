/*
 * Adapts sound::SoundPlayer to the platform's media player interface, and ties the life of an
 * AudioStartHold to the application's first frame.
 */
#include "GameSound.h"

#include "AudioOutput.h"
#include "SoundPlayer.h"

namespace {

class GamePlayer final : public platform::MediaPlayer {
public:
    explicit GamePlayer(const std::string &fileName) : player_(fileName) {}
    void play() noexcept override { player_.play(); }

private:
    sound::SoundPlayer player_;
};

} // namespace

namespace platform {

MediaPlayers &soundPlayers()
{
    static struct : MediaPlayers {
        std::unique_ptr<MediaPlayer> open(const std::string &fileName) override
        {
            return std::make_unique<GamePlayer>(fileName);
        }
    } players;
    return players;
}

} // namespace platform

void holdSoundUntilFirstFrame(platform::Application &application)
{
    // The hold starts here, at registration; reset() lets go of it when the callback runs, even if
    // the callback object lives on.
    application.afterFirstFrame([hold = std::make_shared<sound::AudioStartHold>()]() mutable { hold.reset(); });
}
