#include "SoundPlayer.h"

#include "AudioDevice.h"
#include "Failure.h"
#include "MidiCheck.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

class Sound {
public:
    virtual ~Sound() = default;
    virtual void play() noexcept = 0;

protected:
    AudioDevice device_; // the first member: open before the file is, released last
};

namespace {

using Bytes = std::vector<unsigned char>;

// Read by hand: SDL_mixer reports a missing file as "NULL src" and loses the cause.
Bytes readSoundFile(const std::string &fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure("MediaError", "Cannot open file " + fileName + ": " + std::strerror(errno));
    Bytes bytes;
    unsigned char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int cause = errno;
            ::close(fd);
            throw Failure("MediaError", "Cannot read file " + fileName + ": " + std::strerror(cause));
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    ::close(fd);
    if (bytes.empty())
        throw Failure("MediaError", "Empty file " + fileName);
    return bytes;
}

SDL_RWops *memoryStream(const Bytes &bytes)
{
    return SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
}

bool isReadableFile(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

// SDL_mixer would only find out when the synthesiser loads, and would then
// blame a missing timidity.cfg.
void requireSoundFont()
{
    const char *listed = Mix_GetSoundFonts();
    const std::string paths = listed != nullptr ? listed : "";
    std::size_t start = 0;
    while (start < paths.size()) {
        const std::size_t end = std::min(paths.find_first_of(":;", start), paths.size());
        if (isReadableFile(paths.substr(start, end - start)))
            return;
        start = end + 1;
    }
    const std::string searched = paths.empty() ? "" : " (looked for " + paths + ")";
    throw Failure("MediaError", "No General MIDI soundfont found" + searched + ": install timgm6mb-soundfont");
}

// There is one music channel; this tells whose music plays on it.
std::atomic<Mix_Music *> lastStartedMusic{nullptr};

// SDL_mixer opens its MIDI back end lazily and without a lock.
std::mutex synthesiserSetup;

class MidiSound final : public Sound {
public:
    explicit MidiSound(const std::string &fileName) : bytes_(readSoundFile(fileName))
    {
        if (const auto problem = midiLayoutProblem(bytes_))
            throw Failure("MediaError", "Invalid MIDI file " + fileName + ": " + *problem);
        requireSoundFont();
        // Loading the soundfont takes about as long as showing the main window.
        loader_ = std::thread([this] {
            load();
            SDL_TLSCleanup(); // SDL frees its per-thread data by itself only in threads it made
        });
    }

    ~MidiSound() override
    {
        {
            // The loader must not start music that is about to be freed.
            std::lock_guard lock(mutex_);
            if (std::exchange(startWhenLoaded_, false))
                device_.endPendingStart();
        }
        loader_.join();
        Mix_FreeMusic(music_); // halts it first if it plays
    }

    void play() noexcept override
    {
        std::lock_guard lock(mutex_);
        if (!loaded_) {
            if (!std::exchange(startWhenLoaded_, true)) {
                device_.beginPendingStart();
                device_.wake();
            }
            return;
        }
        if (music_ == nullptr || (Mix_PlayingMusic() && lastStartedMusic == music_))
            return;
        start();
        device_.wake();
    }

private:
    void load()
    {
        Mix_Music *music = nullptr;
        {
            std::lock_guard setup(synthesiserSetup);
            music = Mix_LoadMUSType_RW(memoryStream(bytes_), MUS_MID, SDL_TRUE);
        }
        std::lock_guard lock(mutex_);
        music_ = music;
        loaded_ = true;
        if (std::exchange(startWhenLoaded_, false)) {
            if (music_ != nullptr)
                start();
            device_.endPendingStart();
        }
    }

    void start()
    {
        lastStartedMusic = music_;
        Mix_PlayMusic(music_, 0); // once: the music never repeats by itself
    }

    const Bytes bytes_;
    std::mutex mutex_;
    Mix_Music *music_ = nullptr; // stays null if the synthesiser cannot take the file: then it is silent
    bool loaded_ = false;
    bool startWhenLoaded_ = false;
    std::thread loader_;
};

bool isRiffWave(const Bytes &bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0
           && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

class WaveSound final : public Sound {
public:
    explicit WaveSound(const std::string &fileName)
    {
        const Bytes bytes = readSoundFile(fileName);
        // Mix_LoadWAV_RW decodes any format it knows, a MIDI file too.
        if (!isRiffWave(bytes))
            throw Failure("MediaError", "Not a RIFF/WAVE file " + fileName);
        // By default SDL plays what is left of a cut-off file.
        SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");
        SDL_ClearError();
        chunk_ = Mix_LoadWAV_RW(memoryStream(bytes), SDL_TRUE);
        if (chunk_ == nullptr)
            throw Failure("MediaError", sdlErrorText());
    }

    ~WaveSound() override
    {
        Mix_FreeChunk(chunk_); // halts the channels that play it
    }

    void play() noexcept override
    {
        if (channel_ >= 0 && Mix_Playing(channel_) && Mix_GetChunk(channel_) == chunk_)
            return;
        channel_ = Mix_PlayChannel(-1, chunk_, 0);
        if (channel_ >= 0)
            device_.wake();
    }

private:
    Mix_Chunk *chunk_ = nullptr;
    int channel_ = -1;
};

std::string lowerCaseExtension(const std::string &fileName)
{
    std::string extension = std::filesystem::path(fileName).extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::unique_ptr<Sound> openSound(const std::string &fileName)
{
    const std::string extension = lowerCaseExtension(fileName);
    if (extension == ".mid")
        return std::make_unique<MidiSound>(fileName);
    if (extension == ".wav")
        return std::make_unique<WaveSound>(fileName);
    throw Failure("MediaError", "Unknown sound file type " + fileName + " (.mid or .wav expected)");
}

} // namespace

SoundPlayer::SoundPlayer(const std::string &fileName) : sound_(openSound(fileName))
{
}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play() noexcept
{
    ++playRequests_;
    sound_->play();
}

} // namespace platform
