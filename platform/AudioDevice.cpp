#include "AudioDevice.h"

#include "Failure.h"

#include <QTimer>
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace platform {

namespace {

constexpr int sampleRate = 44100;
constexpr int outputChannels = 2;
constexpr int chunkFrames = 1024; // about 23 ms: a click follows the mouse at once
constexpr int idleCheckMs = 50;
// SDL 2 keeps 16 open devices at most; the scan goes well past that.
constexpr SDL_AudioDeviceID lastDeviceIdScanned = 64;

struct Output {
    int handles = 0;
    SDL_AudioDeviceID id = 0;
    std::unique_ptr<QTimer> idleCheck;
};

Output output; // touched on the main thread only
std::atomic<int> pendingStarts{0};

// SDL_OpenAudioDevice hands out ids from 2 upward (1 is the legacy
// SDL_OpenAudio device) and SDL_mixer keeps the id of its device to itself:
// the mixer's device is the id that Mix_OpenAudio adds to the open ones.
std::vector<SDL_AudioDeviceID> openDeviceIds()
{
    std::vector<SDL_AudioDeviceID> ids;
    for (SDL_AudioDeviceID id = 2; id <= lastDeviceIdScanned; ++id) {
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            ids.push_back(id);
    }
    return ids;
}

bool openMixer()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    if (Mix_OpenAudio(sampleRate, MIX_DEFAULT_FORMAT, outputChannels, chunkFrames) == 0)
        return true;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
}

void pauseWhenIdle()
{
    // Pending starts are read first: a loader starts its music before it ends
    // its pending start, so a zero here means that music already counts as playing.
    if (pendingStarts.load() > 0 || Mix_Playing(-1) > 0 || Mix_PlayingMusic())
        return;
    SDL_PauseAudioDevice(output.id, 1);
    output.idleCheck->stop();
}

void openOutput()
{
    // Otherwise SDL turns SIGINT and SIGTERM into quit events that nobody
    // reads, and the game could no longer be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const std::vector<SDL_AudioDeviceID> before = openDeviceIds();
    if (!openMixer()) {
        // No usable sound output: the game runs on, silently.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        const bool opened = openMixer();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (!opened)
            throw Failure("MediaError", sdlErrorText());
    }
    for (const SDL_AudioDeviceID id : openDeviceIds()) {
        if (std::ranges::find(before, id) == before.end())
            output.id = id;
    }
    SDL_PauseAudioDevice(output.id, 1);

    output.idleCheck = std::make_unique<QTimer>();
    output.idleCheck->setInterval(idleCheckMs);
    QObject::connect(output.idleCheck.get(), &QTimer::timeout, pauseWhenIdle);
}

void closeOutput()
{
    output.idleCheck.reset();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    output.id = 0;
}

} // namespace

AudioDevice::AudioDevice()
{
    if (output.handles == 0)
        openOutput();
    ++output.handles;
}

AudioDevice::~AudioDevice()
{
    if (--output.handles == 0)
        closeOutput();
}

void AudioDevice::wake() noexcept
{
    if (output.idleCheck->isActive())
        return;
    SDL_PauseAudioDevice(output.id, 0);
    output.idleCheck->start();
}

void AudioDevice::beginPendingStart() noexcept
{
    ++pendingStarts;
}

void AudioDevice::endPendingStart() noexcept
{
    --pendingStarts;
}

std::string sdlErrorText()
{
    const char *text = SDL_GetError();
    return text != nullptr && *text != '\0' ? text : "Unknown error code";
}

} // namespace platform
