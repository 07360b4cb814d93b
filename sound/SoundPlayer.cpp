#include "SoundPlayer.h"

#include "AudioOutput.h"
#include "DataFile.h"
#include "Failure.h"
#include "SoundModule.h"
#include "WaveFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace sound {

using platform::Failure;

class Sound : public OutputSound {
public:
    virtual void play() noexcept = 0;
    virtual bool playing() const noexcept = 0;
};

namespace {

using Bytes = std::vector<unsigned char>;

// What the largest click may take: five seconds at the highest rate, eight
// channels of 32 bits.
constexpr std::size_t WaveMaxFileBytes = 64 * 1024 * 1024;

// Read by hand: SDL reports a missing file as "NULL src" and loses the cause.
Bytes readSoundFile(const std::string &fileName, std::size_t maxBytes)
{
    Bytes bytes;
    try {
        bytes = files::readDataFile(fileName, maxBytes);
    } catch (const files::ReadFailure &failure) {
        switch (failure.reason()) {
        case files::ReadFailure::Reason::CannotOpen:
            throw Failure("MediaError", "Cannot open file " + fileName + ": " + failure.what());
        case files::ReadFailure::Reason::TooLarge:
            throw Failure("MediaError", "File " + fileName + " is larger than " + std::to_string(maxBytes >> 20)
                                            + " MiB");
        case files::ReadFailure::Reason::CannotRead:
            throw Failure("MediaError", "Cannot read file " + fileName + ": " + failure.what());
        }
    }
    if (bytes.empty())
        throw Failure("MediaError", "Empty file " + fileName);
    return bytes;
}

bool isSoundFont(const std::string &path)
{
    char header[12] = {};
    try {
        const files::DataFile file(path);
        return ::pread(file.descriptor(), header, sizeof header, 0) == sizeof header
               && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "sfbk", 4) == 0;
    } catch (const files::ReadFailure &) {
        return false;
    }
}

// The candidates that look like soundfonts, in order: the synthesiser takes
// the first that FluidSynth loads.
std::vector<std::string> findSoundFonts(const std::vector<std::string> &candidates)
{
    std::vector<std::string> found;
    std::ranges::copy_if(candidates, std::back_inserter(found), isSoundFont);
    if (found.empty()) {
        std::string searched;
        for (const std::string &candidate : candidates)
            searched += (searched.empty() ? "" : ", ") + candidate;
        throw Failure("MediaError", "No General MIDI soundfont found (looked for " + searched
                                        + "): install timgm6mb-soundfont");
    }
    return found;
}

MidiSong readSong(const std::string &fileName)
{
    const Bytes bytes = readSoundFile(fileName, MidiMaxFileBytes);
    try {
        return readMidiSong(bytes);
    } catch (const MidiFormatError &error) {
        throw Failure("MediaError", "Invalid MIDI file " + fileName + ": " + error.what());
    }
}

// The synthesiser is built by prepare() on the output's thread and dropped by
// release() while the device is closed; without it, the music is silent.
class MidiSound final : public Sound {
public:
    MidiSound(const std::string &fileName, const std::vector<std::string> &soundFonts)
        : song_(readSong(fileName)), soundFonts_(findSoundFonts(soundFonts))
    {
    }

    ~MidiSound() override { output_.detach(); } // the device's thread may be in render()

    Stream stream() const override { return Stream::Music; }
    void play() noexcept override { output_.play(); }
    bool playing() const noexcept override
    {
        std::lock_guard lock(ownedLock_);
        return owned_ && owned_->playing();
    }

    void prepare() override
    {
        SoundModule *module = soundModule();
        auto synth = module != nullptr ? module->makeSynth(song_, soundFonts_, OutputRate) : nullptr;
        std::lock_guard lock(ownedLock_);
        owned_ = std::move(synth);
        synth_ = owned_.get(); // the device may still be open: render() takes it from here
    }
    void release() override
    {
        std::lock_guard lock(ownedLock_);
        synth_ = nullptr;
        owned_.reset();
    }
    void start() override
    {
        if (MusicSynth *synth = synth_.load())
            synth->start();
    }
    bool sounding() const override
    {
        const MusicSynth *synth = synth_.load();
        return synth != nullptr && synth->sounding();
    }
    void render(std::int16_t *frames, int count) noexcept override
    {
        if (MusicSynth *synth = synth_.load())
            synth->render(frames, count);
    }

private:
    const MidiSong song_;
    const std::vector<std::string> soundFonts_;
    mutable std::mutex ownedLock_; // playing() is asked from other threads than the output's
    std::unique_ptr<MusicSynth> owned_;
    std::atomic<MusicSynth *> synth_{nullptr};
    AudioOutput output_{*this};
};

// The file is checked at open and decoded by prepare() on the output's thread.
class WaveSound final : public Sound {
public:
    explicit WaveSound(const std::string &fileName) : bytes_(readSoundFile(fileName, WaveMaxFileBytes))
    {
        checkWaveFile(bytes_, fileName);
    }

    ~WaveSound() override { output_.detach(); } // the device's thread may be in render()

    Stream stream() const override { return Stream::Clicks; }
    void play() noexcept override { output_.play(); }
    bool playing() const noexcept override { return playing_.load(); }

    void prepare() override
    {
        if (SoundModule *module = soundModule())
            samples_ = module->decodeWave(bytes_, OutputRate);
    }
    void release() override { samples_ = {}; }
    void start() override { startPending_ = true; }
    bool sounding() const override { return playing_.load() || startPending_.load(); }

    void render(std::int16_t *frames, int count) noexcept override
    {
        if (startPending_.exchange(false) && !playing_) {
            position_ = 0;
            playing_ = !samples_.empty();
        }
        if (!playing_)
            return;
        const std::size_t samples = std::min(std::size_t(2 * count), samples_.size() - position_);
        mixInto(frames, samples_.data() + position_, static_cast<int>(samples));
        position_ += samples;
        playing_ = position_ < samples_.size();
    }

private:
    const Bytes bytes_;
    std::vector<std::int16_t> samples_; // stereo frames; read by render() only once started
    std::atomic<bool> startPending_{false};
    std::atomic<bool> playing_{false};
    std::size_t position_ = 0; // the device's thread's own
    AudioOutput output_{*this};
};

std::string lowerCaseExtension(const std::string &fileName)
{
    std::string extension = std::filesystem::path(fileName).extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::unique_ptr<Sound> openSound(const std::string &fileName, const std::vector<std::string> &soundFonts)
{
    const std::string extension = lowerCaseExtension(fileName);
    if (extension == ".mid")
        return std::make_unique<MidiSound>(fileName, soundFonts);
    if (extension == ".wav")
        return std::make_unique<WaveSound>(fileName);
    throw Failure("MediaError", "Unknown sound file type " + fileName + " (.mid or .wav expected)");
}

} // namespace

std::vector<std::string> defaultSoundFonts()
{
    // TimGM6mb is small and comes with the game's package; whatever else the
    // system calls its default General MIDI soundfont may be many times larger.
    return {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
            "/usr/share/sounds/sf2/default-GM.sf2"};
}

SoundPlayer::SoundPlayer(const std::string &fileName, const std::vector<std::string> &soundFonts)
    : sound_(openSound(fileName, soundFonts))
{
}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play() noexcept
{
    sound_->play();
}

bool SoundPlayer::playing() const noexcept
{
    return sound_->playing();
}

void tellPulseAudioTheRole()
{
    const char *own = std::getenv("PULSE_PROP");
    std::string properties = own != nullptr ? own : "";
    if (properties.find("media.role") != std::string::npos)
        return;
    properties += properties.empty() ? "media.role=game" : " media.role=game";
    setenv("PULSE_PROP", properties.c_str(), 1);
}

} // namespace sound
