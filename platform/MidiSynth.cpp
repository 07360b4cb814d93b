#include "MidiSynth.h"

#include "SoundFontPart.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// FluidSynth renders at full scale where a tune is loud; this gain keeps our
// tune's peaks well under full scale and the music a little under the click.
constexpr double Gain = 0.3;
constexpr int MelodicChannels = 16;
constexpr int MaxChannels = 256; // FluidSynth's limit
constexpr int BlockFrames = 64;  // events are timed to this many frames (1.5 ms)
// A buffer sends at most this many events; a file that crowds more into one
// moment spreads them over the buffers that follow instead of stalling the output.
constexpr int MaxEventsPerBuffer = 2048;
constexpr float QuietLevel = 1.0f / 32768; // below one step of the 16-bit output
constexpr int ResetAllControllers = 121;
// Voices sounding at once; our tune needs 13.
constexpr int Polyphony = 32;

std::int64_t framesOf(std::int64_t microseconds, int rate)
{
    return microseconds * rate / 1'000'000;
}

void silenceFluidSynthLog()
{
    for (const int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
}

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

// Every playing starts with every channel on bank 0, and those that play
// before their first program change on the first preset. No
// other channel holds the first preset, so its samples (a grand piano of 8 MB
// in a large soundfont) are read only where it is heard.
void startChannels(fluid_synth_t *synth, const MidiSong &song)
{
    for (int channel = 0; channel < MelodicChannels; ++channel) {
        fluid_synth_bank_select(synth, channel, 0);
        if ((song.defaultChannels >> channel & 1) != 0)
            fluid_synth_program_change(synth, channel, 0);
    }
}

// Loads of the soundfont only the part that the song plays where the file
// allows it (`partName` is then the name of the part), else the whole file.
// The soundfont's id, or FLUID_FAILED.
int loadSoundFont(fluid_synth_t *synth, fluid_settings_t *settings, const MidiSong &song,
                  const std::string &soundFont, std::string &partName)
{
    // A system exclusive message may make any channel a drum channel, or put
    // every channel back on its first preset: such a song gets the whole
    // soundfont, and every channel starts on its first preset.
    if (!song.sysex.empty())
        return fluid_synth_sfload(synth, soundFont.c_str(), 1);
    int font = FLUID_FAILED;
    if (auto part = soundFontPart(soundFont, presetsToLoad(song)))
        font = loadSoundFontPart(synth, settings, std::move(*part), partName);
    if (font == FLUID_FAILED)
        font = fluid_synth_sfload(synth, soundFont.c_str(), 0);
    if (font != FLUID_FAILED)
        startChannels(synth, song);
    return font;
}

} // namespace

MidiSynth::MidiSynth(const MidiSong &song, const std::string &soundFont, int rate)
    : song_(song), rate_(rate), lengthFrames_(framesOf(song.lengthMicroseconds, rate))
{
    silenceFluidSynthLog();
    // Each preset the song selects is also held on a channel of its own past
    // the song's sixteen, so its samples stay loaded while the song plays.
    const int parked = std::min<int>(static_cast<int>(song_.presets.size()), MaxChannels - MelodicChannels);
    const int channels = MelodicChannels * (1 + (parked + MelodicChannels - 1) / MelodicChannels);
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
    fluid_settings_setnum(settings_, "synth.gain", Gain);
    fluid_settings_setint(settings_, "synth.midi-channels", channels);
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings_, "synth.polyphony", Polyphony);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0); // built first, then used by one thread
    fluid_synth_t *synth = new_fluid_synth(settings_);
    const int font = synth != nullptr ? loadSoundFont(synth, settings_, song_, soundFont, partName_) : FLUID_FAILED;
    if (font == FLUID_FAILED) {
        if (synth != nullptr)
            delete_fluid_synth(synth);
        return;
    }
    for (int i = 0; i < parked; ++i) {
        const MidiPreset &preset = song_.presets[static_cast<std::size_t>(i)];
        fluid_synth_program_select(synth, MelodicChannels + i, font, preset.bank, preset.program);
    }
    synth_ = synth;
}

MidiSynth::~MidiSynth()
{
    if (synth_ != nullptr)
        delete_fluid_synth(synth_);
    if (settings_ != nullptr)
        delete_fluid_settings(settings_);
    if (!partName_.empty())
        forgetSoundFontPart(partName_);
}

void MidiSynth::restart() noexcept
{
    // Controllers left over from the last playing would colour the new one,
    // and a bank or program left over would play notes on presets whose
    // samples for them were never loaded.
    for (int channel = 0; channel < MelodicChannels; ++channel)
        fluid_synth_cc(synth_, channel, ResetAllControllers, 0);
    startChannels(synth_, song_);
    frame_ = 0;
    nextEvent_ = 0;
    playing_ = true;
    ringing_ = false;
}

void MidiSynth::render(std::int16_t *frames, int count) noexcept
{
    if (startPending_.exchange(false) && synth_ != nullptr && !playing_)
        restart();
    if (!playing_ && !ringing_)
        return;

    int budget = MaxEventsPerBuffer;
    float left[BlockFrames];
    float right[BlockFrames];
    std::int16_t block[2 * BlockFrames];
    float peak = 0;
    for (int done = 0; done < count;) {
        const int size = std::min(BlockFrames, count - done);
        if (playing_)
            dispatchDue(budget);
        fluid_synth_write_float(synth_, size, left, 0, 1, right, 0, 1);
        for (int i = 0; i < size; ++i) {
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
            block[2 * i] = static_cast<std::int16_t>(std::clamp(left[i] * 32768.0f, -32768.0f, 32767.0f));
            block[2 * i + 1] = static_cast<std::int16_t>(std::clamp(right[i] * 32768.0f, -32768.0f, 32767.0f));
        }
        mixInto(frames + 2 * done, block, 2 * size);
        done += size;
        if (playing_) {
            frame_ += size;
            if (frame_ >= lengthFrames_ && nextEvent_ == song_.events.size()) {
                playing_ = false; // at its end: a new start plays it from the beginning
                ringing_ = true;
                quietFrames_ = 0;
            }
        }
    }
    // The song is over once its last notes and their echo have died away.
    if (!playing_) {
        const bool quiet = peak < QuietLevel && fluid_synth_get_active_voice_count(synth_) == 0;
        quietFrames_ = quiet ? quietFrames_ + count : 0;
        if (quietFrames_ >= rate_ / 4)
            ringing_ = false;
    }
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

} // namespace platform
