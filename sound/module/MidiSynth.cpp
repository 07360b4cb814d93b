#include "MidiSynth.h"

#include "DataFile.h"
#include "SoundFontPart.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <pthread.h>

namespace sound {

namespace {

using Clock = std::chrono::steady_clock;

// FluidSynth renders at full scale where a tune is loud; this gain keeps our
// tune's peaks well under full scale and the music a little under the click.
constexpr double Gain = 0.3;
constexpr int MelodicChannels = 16;
constexpr int BlockFrames = 64; // events are timed to this many frames (1.5 ms)
// A block sends at most this many events; a file that crowds more into one
// moment spreads them over the blocks that follow instead of stalling.
constexpr int MaxEventsPerBlock = 128;
constexpr float QuietLevel = 1.0f / 32768; // below one step of the 16-bit output
constexpr int ResetAllControllers = 121;
// Voices sounding at once; our tune needs 13.
constexpr int Polyphony = 32;
// The render thread keeps this much music ready ahead of the device, and tops
// it up when less than LowMark is left: the device's thread never waits for
// synthesis, even while other programs keep both cores busy for half a
// second. It wakes once for each half second of music it renders, not ten
// times a second.
constexpr double LeadSeconds = 1.0;
constexpr double LowMarkSeconds = 0.5;
constexpr std::size_t RingFrames = 65536; // over LeadSeconds at any rate we use
constexpr std::chrono::milliseconds FirstSleep{5};

std::int64_t framesOf(std::int64_t microseconds, int rate)
{
    return microseconds * rate / 1'000'000;
}

// FluidSynth says why it refuses a soundfont only in its log, and its log
// hook is one for the whole process: the other synthesisers' render threads
// log through it too. So the hook keeps a message only on a thread that is
// loading a soundfont, there the first error (later ones come from its other
// readers, which cannot open the file by the name ours know it by), and
// prints nothing.
thread_local std::string *keptError = nullptr;

void keepError(int, const char *message, void *)
{
    if (keptError != nullptr && keptError->empty())
        *keptError = message;
}

void takeOverFluidSynthLog()
{
    static std::once_flag taken;
    std::call_once(taken, [] {
        for (const int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
        fluid_set_log_function(FLUID_PANIC, keepError, nullptr);
        fluid_set_log_function(FLUID_ERR, keepError, nullptr);
    });
}

// While one lives, FluidSynth's errors on this thread are kept in `error`.
class ErrorKept {
public:
    explicit ErrorKept(std::string &error)
    {
        takeOverFluidSynthLog();
        keptError = &error;
    }
    ~ErrorKept() { keptError = nullptr; }
    ErrorKept(const ErrorKept &) = delete;
    ErrorKept &operator=(const ErrorKept &) = delete;
};

// The presets that FluidSynth may select for a song with the keys it plays on
// them: the song's own and, where a soundfont lacks one, its stand-ins (the
// same program in bank 0, then program 0 of bank 0, or the drum kit 128:0).
std::vector<MidiPreset> presetsToLoad(const MidiSong &song)
{
    std::vector<MidiPreset> presets = song.presets;
    MidiPreset firstMelodic{0, 0};
    MidiPreset drumKit{MidiDrumBank, 0};
    for (const MidiPreset &preset : song.presets) {
        if (preset.bank == MidiDrumBank) {
            drumKit.keys |= preset.keys;
        } else {
            presets.push_back({0, preset.program, preset.keys});
            firstMelodic.keys |= preset.keys;
        }
    }
    presets.push_back(firstMelodic);
    presets.push_back(drumKit);
    return presets;
}

// Every playing starts with every channel on its first bank, the drum kits'
// on the drum channel (FluidSynth 2.4 plays bank 0 there once it is chosen,
// a silent piano for the drums), bank 0 on the others; and those that play
// before their first program change on the first preset.
void startChannels(fluid_synth_t *synth, const MidiSong &song)
{
    for (int channel = 0; channel < MelodicChannels; ++channel) {
        fluid_synth_bank_select(synth, channel, channel == MidiDrumChannel ? MidiDrumBank : 0);
        if ((song.defaultChannels >> channel & 1) != 0)
            fluid_synth_program_change(synth, channel, 0);
    }
}

// Loads of the soundfont only the part that the song plays where the file
// allows it, else the whole file; always through our own file functions
// (`partName` is the name they know it by). The soundfont's id, or FLUID_FAILED.
int loadSoundFont(fluid_synth_t *synth, fluid_settings_t *settings, const MidiSong &song,
                  const std::string &soundFont, std::string &partName)
{
    // A system exclusive message may make any channel a drum channel, or put
    // every channel back on its first preset: such a song gets the whole
    // soundfont, and every channel starts on its first preset.
    if (!song.sysex.empty())
        return loadSoundFontPart(synth, settings, wholeSoundFont(soundFont), partName, true);
    int font = FLUID_FAILED;
    if (auto part = soundFontPart(soundFont, presetsToLoad(song)))
        font = loadSoundFontPart(synth, settings, std::move(*part), partName);
    if (font == FLUID_FAILED)
        font = loadSoundFontPart(synth, settings, wholeSoundFont(soundFont), partName);
    return font;
}

// Loads the samples of every preset the song can reach and keeps them, so that
// no program change reads the file while the song plays. False where the
// soundfont has such a preset and FluidSynth cannot load its samples.
bool pinPresets(fluid_synth_t *synth, int font, const MidiSong &song)
{
    fluid_sfont_t *sfont = fluid_synth_get_sfont_by_id(synth, font);
    for (const MidiPreset &preset : presetsToLoad(song)) {
        if (fluid_sfont_get_preset(sfont, preset.bank, preset.program) != nullptr
            && fluid_synth_pin_preset(synth, font, preset.bank, preset.program) != FLUID_OK)
            return false;
    }
    return true;
}

} // namespace

MidiSynth::MidiSynth(const MidiSong &song, const std::vector<std::string> &soundFonts, int rate)
    : song_(song), rate_(rate), lengthFrames_(framesOf(song.lengthMicroseconds, rate)), ring_(RingFrames)
{
    std::string refusals;
    for (const std::string &soundFont : soundFonts) {
        const std::string refusal = load(soundFont);
        if (refusal.empty()) {
            soundFont_ = soundFont;
            break;
        }
        refusals += (refusals.empty() ? "" : "; ") + soundFont + ": " + refusal;
    }
    if (synth_ == nullptr) {
        // Like a machine without a sound device, the game goes on silent, but
        // this is worth a word: the installation is damaged.
        std::fprintf(stderr, "Pelmora: no soundfont loads, the music is silent (%s)\n", refusals.c_str());
        return;
    }
    renderer_ = std::thread([this] { renderAhead(); });
}

std::string MidiSynth::load(const std::string &soundFont)
{
    // FluidSynth reads an empty or missing file without a word, and would
    // wait on a FIFO.
    try {
        if (files::DataFile(soundFont).size() == 0)
            return "an empty file";
    } catch (const files::ReadFailure &refusal) {
        return refusal.what();
    }
    std::string error;
    std::optional<ErrorKept> kept(std::in_place, error);
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
    fluid_settings_setnum(settings_, "synth.gain", Gain);
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings_, "synth.polyphony", Polyphony);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0); // built here, then played by the render thread
    synth_ = new_fluid_synth(settings_);
    const int font = synth_ != nullptr ? loadSoundFont(synth_, settings_, song_, soundFont, partName_) : FLUID_FAILED;
    const bool loaded = font != FLUID_FAILED && pinPresets(synth_, font, song_);
    kept.reset();
    if (loaded)
        return {};
    if (synth_ != nullptr)
        delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
    if (!partName_.empty())
        forgetSoundFontPart(partName_);
    synth_ = nullptr;
    settings_ = nullptr;
    partName_.clear();
    return error.empty() ? "FluidSynth does not load it" : error;
}

MidiSynth::~MidiSynth()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (renderer_.joinable())
        renderer_.join();
    if (synth_ != nullptr)
        delete_fluid_synth(synth_);
    if (settings_ != nullptr)
        delete_fluid_settings(settings_);
    if (!partName_.empty())
        forgetSoundFontPart(partName_);
}

void MidiSynth::start() noexcept
{
    if (synth_ == nullptr || playing())
        return;
    {
        std::lock_guard lock(mutex_);
        startPending_ = true;
    }
    wake_.notify_all();
}

bool MidiSynth::playing() const noexcept
{
    // Heard up to the song's length; after it, only its last notes ring on.
    const auto heard = static_cast<std::int64_t>(ring_.taken() - songStart_.load());
    return (rendering_.load() && heard < lengthFrames_) || Clock::now().time_since_epoch().count() < silentUntil_.load();
}

bool MidiSynth::sounding() const noexcept
{
    return startPending_.load() || rendering_.load() || ring_.size() > 0;
}

// The render thread: asleep until a start, then it keeps the ring topped up
// until the song has been rendered to its end.
void MidiSynth::renderAhead()
{
    // Named for the desktop's tools (top -H) and for the sound bench.
    pthread_setname_np(pthread_self(), "pelmora-music");
    const auto low = static_cast<std::size_t>(LowMarkSeconds * rate_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || startPending_; });
        // How many times faster than real time the device takes the music
        // (SDL's disk driver takes it as fast as it is made), learnt from the
        // first, short sleeps.
        pace_ = 1;
        std::chrono::duration<double> longest = FirstSleep;
        while (!quit_) {
            if (startPending_)
                restart();
            if (!rendering_)
                break;
            lock.unlock();
            topUp();
            lock.lock();
            const std::size_t ready = ring_.size();
            if (!rendering_ || ready <= low)
                continue;
            const Clock::time_point asleep = Clock::now();
            const std::chrono::duration<double> sleep((ready - low) / (rate_ * pace_));
            wake_.wait_for(lock, std::min(sleep, longest), [this] { return quit_ || startPending_; });
            longest *= 2;
            const double slept = std::chrono::duration<double>(Clock::now() - asleep).count();
            if (slept > 0)
                pace_ = std::max(1.0, double(ready - ring_.size()) / (rate_ * slept));
        }
        if (quit_)
            return;
    }
}

void MidiSynth::restart() noexcept
{
    // Controllers left over from the last playing would colour the new one.
    for (int channel = 0; channel < MelodicChannels; ++channel)
        fluid_synth_cc(synth_, channel, ResetAllControllers, 0);
    startChannels(synth_, song_);
    frame_ = 0;
    nextEvent_ = 0;
    quietFrames_ = 0;
    songStart_ = ring_.written();
    silentUntil_ = 0;
    rendering_ = true;
    startPending_ = false;
}

void MidiSynth::topUp() noexcept
{
    const auto lead = static_cast<std::size_t>(LeadSeconds * rate_);
    while (ring_.size() + BlockFrames <= lead) {
        if (!renderBlock())
            return;
    }
}

// Renders the next block into the ring; false once the song is over: its
// events sent, its last notes died away to silence at 16 bits. What is left of it up to its end is
// silence, which needs no device.
bool MidiSynth::renderBlock() noexcept
{
    float left[BlockFrames];
    float right[BlockFrames];
    std::int16_t block[2 * BlockFrames];
    int budget = MaxEventsPerBlock;
    dispatchDue(budget);
    fluid_synth_write_float(synth_, BlockFrames, left, 0, 1, right, 0, 1);
    float peak = 0;
    for (int i = 0; i < BlockFrames; ++i) {
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        block[2 * i] = static_cast<std::int16_t>(std::clamp(left[i] * 32768.0f, -32768.0f, 32767.0f));
        block[2 * i + 1] = static_cast<std::int16_t>(std::clamp(right[i] * 32768.0f, -32768.0f, 32767.0f));
    }
    ring_.write(block, BlockFrames);
    frame_ += BlockFrames;
    if (nextEvent_ < song_.events.size())
        return true;
    // FluidSynth keeps releasing voices for seconds after they fall silent.
    quietFrames_ = peak < QuietLevel ? quietFrames_ + BlockFrames : 0;
    if (quietFrames_ < rate_ / 10)
        return true;
    if (frame_ < lengthFrames_) {
        const auto rest = double(lengthFrames_ - frame_ + std::int64_t(ring_.size())) / (rate_ * pace_);
        silentUntil_ = (Clock::now() + std::chrono::microseconds(std::int64_t(rest * 1e6))).time_since_epoch().count();
    }
    rendering_ = false;
    return false;
}

void MidiSynth::dispatchDue(int &budget) noexcept
{
    while (nextEvent_ < song_.events.size() && budget > 0) {
        const MidiEvent &event = song_.events[nextEvent_];
        if (framesOf(event.microseconds, rate_) > frame_)
            return;
        send(event);
        ++nextEvent_;
        --budget;
    }
}

void MidiSynth::send(const MidiEvent &event) noexcept
{
    const int channel = event.status & 0x0F;
    switch (event.status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth_, channel, event.data1);
        break;
    case 0x90:
        fluid_synth_noteon(synth_, channel, event.data1, event.data2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth_, channel, event.data1, event.data2);
        break;
    case 0xB0:
        fluid_synth_cc(synth_, channel, event.data1, event.data2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth_, channel, event.data1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth_, channel, event.data1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth_, channel, event.data1 | event.data2 << 7);
        break;
    case 0xF0:
        fluid_synth_sysex(synth_, reinterpret_cast<const char *>(song_.sysex.data() + event.sysexStart),
                          static_cast<int>(event.sysexLength), nullptr, nullptr, nullptr, 0);
        break;
    }
}

} // namespace sound
