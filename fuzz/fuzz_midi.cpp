// Hostile MIDI files, read the way the music player reads them: every input is
// either refused with a reason or gives a song that the synthesiser can play
// through in order, within the caps on what a file may cost.
#include "MidiSong.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    sound::MidiSong song;
    try {
        song = sound::readMidiSong(std::span(data, size));
    } catch (const sound::MidiFormatError &error) {
        if (*error.what() == '\0')
            std::abort(); // a refusal always says why
        return 0;
    }
    if (song.events.size() > sound::MidiMaxEvents || song.lengthMicroseconds > sound::MidiMaxMicroseconds)
        std::abort();
    std::int64_t previous = 0;
    for (const sound::MidiEvent &event : song.events) {
        if (event.microseconds < previous || event.microseconds > song.lengthMicroseconds)
            std::abort(); // the player sends events in time order, all within the song
        previous = event.microseconds;
        if (event.status < 0x80 || (event.status >= 0xF0 && event.status != 0xF0) || event.data1 > 0x7F
            || event.data2 > 0x7F)
            std::abort();
        if (std::size_t(event.sysexStart) + event.sysexLength > song.sysex.size())
            std::abort();
    }
    for (const sound::MidiPreset &preset : song.presets) {
        if (preset.bank < 0 || preset.bank > 128 || preset.program < 0 || preset.program > 127)
            std::abort();
    }
    return 0;
}
