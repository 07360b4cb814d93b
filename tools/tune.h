// The tune of the background music, read from tools/tune.txt.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace makedata {

constexpr int EighthsPerBar = 8; // four beats

struct Instrument {
    std::string name;
    int channel, program, volume, pan;
};

struct Chord {
    std::string name;
    int root, fifth;           // bass notes
    std::array<int, 3> triad;  // middle voicing for guitar
};

struct Step {
    static constexpr int Rest = -1;
    int pitch; // MIDI note number, or Rest
    int eighths;
};

struct Bar {
    Chord chord;
    std::vector<Step> melody; // fills the bar
};

struct TempoChange {
    int bar, eighth; // where it starts
    int beatsPerMinute;
};

struct Tune {
    std::string title;
    int sharps = 0; // negative: flats
    bool minor = false;
    Instrument melody, chords, bass, drums;
    std::vector<TempoChange> tempo;
    std::vector<Bar> bars;
};

// Throws std::runtime_error with the file and line of what it cannot read.
Tune readTune(std::string_view name);

} // namespace makedata
