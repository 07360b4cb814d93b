// The part of an SF2 (or SF3) soundfont that a song plays. FluidSynth builds
// its tables for every preset of a soundfont, even where it loads the samples
// of the selected ones only: megabytes for a small General MIDI soundfont,
// far more for a large one, and it loads the samples of every key of a
// selected preset. The part is the same file with its preset data cut down to
// the presets asked for, and of them to the zones that their keys reach; the
// samples stay where they are, so the part is read from the file itself and
// only the new preset data are held.
#pragma once

#include "MidiSong.h"

#include <cstdint>
#include <fluidsynth/types.h>
#include <optional>
#include <string>
#include <vector>

namespace sound {

struct SoundFontPart {
    std::string path;           // the soundfont file
    std::string head;           // the file's RIFF header, its size made to fit the part
    std::uint64_t fileEnd = 0;  // the file's own bytes follow the head up to here
    std::string presetData;     // then the new preset data list ends the part

    std::uint64_t size() const { return fileEnd + presetData.size(); }
    // Reads `count` bytes from `offset` of the part; the file's own bytes come
    // from `file`, a descriptor of the soundfont open for reading. False past
    // the part's end or when the file cannot be read.
    bool read(int file, std::uint64_t offset, void *buffer, std::uint64_t count) const;
};

// The part of the soundfont file at `path` with the given presets, those of
// them that it has, each sounding for its keys only. Empty when the file cannot be read or is not laid out as a
// soundfont whose preset data come last and refer only to what it holds: the
// caller then loads the whole file, and FluidSynth judges it.
std::optional<SoundFontPart> soundFontPart(const std::string &path, const std::vector<MidiPreset> &presets);

// The whole soundfont file as a part of itself: for a song that may select
// any preset, and for a file that gets no part, so that only FluidSynth's
// soundfont reader judges it (its reader of DLS files would print on stderr
// about a file that is not one).
SoundFontPart wholeSoundFont(const std::string &path);

// Loads the part into the synthesiser, which reads it through file functions
// of ours under a name of its own, given in `name`. With `resetPresets` every
// channel is put on the soundfont's first preset; else no channel is put on
// any of its presets. Only the samples of a preset that a channel selects (or
// that is pinned) are read. The soundfont's id, or FLUID_FAILED (`name` then
// empty). After the synthesiser is gone, the name is to be forgotten.
int loadSoundFontPart(fluid_synth_t *synth, fluid_settings_t *settings, SoundFontPart part, std::string &name,
                      bool resetPresets = false);
void forgetSoundFontPart(const std::string &name);

} // namespace sound
