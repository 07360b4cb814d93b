/*
 * Turns the bytes of a MIDI file into one list of events timed in microseconds, and collects the
 * presets and keys that those events need. Control starts in readMidiSong, which checks the
 * header, walks the chunks and hands each track to a TrackReader that yields events in ticks.
 * Timing then stamps the times, which needs the events in tick order, and only the playable ones
 * move into the song. The readers of all tracks share the song's system exclusive buffer and one
 * event counter. The presets are worked out last, from the finished list. Malformed input ends in
 * a MidiFormatError.
 */
#include "MidiSong.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace sound {

namespace {

constexpr std::size_t ChunkHeaderSize = 8; // four-letter id, 32-bit big-endian length
// Three 16-bit fields: format, number of tracks and time division.
constexpr std::uint32_t MinimumHeaderLength = 6;
constexpr std::uint32_t DefaultTempo = 500'000; // microseconds per quarter note: 120 a minute
constexpr std::uint8_t MetaEvent = 0xFF;
constexpr std::uint8_t SysexEvent = 0xF0;
constexpr std::uint8_t EscapeEvent = 0xF7;
constexpr std::uint8_t EndOfTrack = 0x2F;
constexpr std::uint8_t SetTempo = 0x51;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t ProgramChange = 0xC0;
constexpr std::uint8_t ControlChange = 0xB0;
constexpr std::uint8_t BankSelect = 0;

// Checks no bounds: the caller makes sure that `size` bytes, at most 4, lie at `at`. The bytes 07
// A1 20 give 0x07A120, which is 500000.
std::uint32_t bigEndian(std::span<const unsigned char> bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | bytes[at + i];
    return value;
}

std::string hex(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[value >> 4 & 0xF] + digits[value & 0xF];
}

// One event of a track before the tempo map gives it a time.
struct TrackEvent {
    enum class Kind : std::uint8_t { Play, Tempo, End } kind;
    // Counted from the start of its own track, not from the event before.
    std::uint64_t tick;
    MidiEvent event; // Play: what sounds; Tempo: data is in `tempo`
    std::uint32_t tempo = 0;
};

// How ticks turn into microseconds.
class Timing {
public:
    explicit Timing(std::uint16_t division)
    {
        // The top bit selects SMPTE timing: the high byte is then the negative frame rate, the low
        // byte the ticks in a frame. 0xE728 gives -(-25) = 25 frames of 40 ticks, so 1000 ticks a
        // second.
        if (division & 0x8000) {
            const int framesPerSecond = -static_cast<std::int8_t>(division >> 8);
            const int ticksPerFrame = division & 0xFF;
            if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
                throw MidiFormatError("unknown SMPTE frame rate " + std::to_string(framesPerSecond));
            if (ticksPerFrame == 0)
                throw MidiFormatError("the time division is zero");
            // 29 stands for the 29.97 frames a second of drop-frame time code.
            const long double frames = framesPerSecond == 29 ? 30000.0L / 1001.0L : framesPerSecond;
            smpteTicksPerSecond_ = frames * ticksPerFrame;
        } else {
            if (division == 0)
                throw MidiFormatError("the time division is zero");
            ticksPerQuarter_ = division;
        }
    }

    // Gives the events their times, in order, starting at `offset`;
    // returns the time of the last end of track.
    std::int64_t apply(std::vector<TrackEvent> &events, std::int64_t offset) const
    {
        // The events must be sorted by tick, or the unsigned difference below would wrap round.
        // The running time stays a fraction and only the stored copy is cut to whole microseconds,
        // so rounding does not add up over a long song.
        std::uint64_t lastTick = 0;
        long double lastTime = offset;
        std::uint32_t tempo = DefaultTempo;
        std::int64_t end = offset;
        for (TrackEvent &event : events) {
            const std::uint64_t ticks = event.tick - lastTick;
            // SMPTE time follows from the absolute tick, metrical time grows from the event
            // before, because the tempo may have changed there. With 480 ticks a quarter and the
            // default tempo, tick 960 falls at 960 * 500000 / 480 = 1000000. If the tempo becomes
            // 250000 there, tick 1440 falls at 1250000.
            const long double time = smpteTicksPerSecond_ > 0
                                         ? offset + event.tick * 1e6L / smpteTicksPerSecond_
                                         : lastTime + static_cast<long double>(ticks) * tempo / ticksPerQuarter_;
            // Tested before the conversion below, so that the value fits the integer. As the
            // offset is included, the tracks of format 2 share the limit.
            if (time > MidiMaxMicroseconds)
                throw MidiFormatError("the song is longer than 2 hours");
            lastTick = event.tick;
            lastTime = time;
            event.event.microseconds = static_cast<std::int64_t>(time);
            // Set after this event's own time is known: a new tempo counts only for the ticks that
            // follow it.
            if (event.kind == TrackEvent::Kind::Tempo)
                tempo = event.tempo;
            if (event.kind == TrackEvent::Kind::End)
                end = std::max(end, event.event.microseconds);
        }
        return end;
    }

private:
    // Zero marks metrical timing; the constructor sets just one of these two fields.
    long double smpteTicksPerSecond_ = 0; // SMPTE timing ignores tempo changes
    std::uint32_t ticksPerQuarter_ = 0;
};

// Reads the events of one track chunk.
class TrackReader {
public:
    // `start` and `end` are offsets in the whole file, so error messages give file positions. The
    // caller has checked that the chunk lies inside the file.
    TrackReader(std::span<const unsigned char> file, std::size_t start, std::size_t end, std::string name,
                std::vector<std::uint8_t> &sysex, std::size_t &eventCount)
        : file_(file), at_(start), end_(end), name_(std::move(name)), sysex_(sysex), eventCount_(eventCount)
    {
    }

    std::vector<TrackEvent> read()
    {
        std::vector<TrackEvent> events;
        std::uint64_t tick = 0;
        std::optional<std::uint8_t> runningStatus;
        // A track that stops without an end-of-track event ends where its chunk does.
        while (at_ < end_) {
            // Each event stores its distance from the one before; the sum is the absolute tick.
            tick += variableLength();
            const std::size_t eventStart = at_;
            std::uint8_t status = byte();
            if (status < 0x80) {
                if (!runningStatus)
                    fail("running status without a status byte", eventStart);
                status = *runningStatus;
                --at_; // the byte was the first data byte
            }
            // Below 0xF0 are the channel messages, the only ones whose status later events may
            // leave out.
            if (status < 0xF0) {
                runningStatus = status;
                MidiEvent event{0, status, dataByte()};
                const std::uint8_t kind = status & 0xF0;
                // Program change and channel pressure (0xD0) carry one data byte, the other
                // channel messages two.
                if (kind != ProgramChange && kind != 0xD0)
                    event.data2 = dataByte();
                add(events, {TrackEvent::Kind::Play, tick, event});
                continue;
            }
            // System exclusive and meta events cancel running status.
            runningStatus.reset();
            if (status == SysexEvent) {
                const std::span<const unsigned char> message = take(variableLength());
                // The closing F7 is counted in the message's length but not kept: F0 05 7E 7F 09
                // 01 F7 stores four bytes. The test for an empty message must come first, since
                // back() needs an element.
                const std::size_t length = message.size() - (!message.empty() && message.back() == 0xF7 ? 1 : 0);
                MidiEvent event{0, SysexEvent};
                // Taken before the bytes are appended. An offset stays valid when the shared
                // buffer grows, where a pointer would not.
                event.sysexStart = static_cast<std::uint32_t>(sysex_.size());
                event.sysexLength = static_cast<std::uint32_t>(length);
                sysex_.insert(sysex_.end(), message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
                add(events, {TrackEvent::Kind::Play, tick, event});
            } else if (status == EscapeEvent) {
                take(variableLength()); // raw bytes for a device: nothing a synthesiser takes
            } else if (status == MetaEvent) {
                const std::uint8_t type = byte();
                // Read for every type, so that meta events without a use here are stepped over by
                // their length.
                const std::span<const unsigned char> data = take(variableLength());
                if (type == SetTempo) {
                    if (data.size() != 3)
                        fail("tempo event of length " + std::to_string(data.size()), eventStart);
                    const std::uint32_t tempo = bigEndian(data, 0, 3);
                    if (tempo == 0)
                        fail("a tempo of zero", eventStart);
                    add(events, {TrackEvent::Kind::Tempo, tick, {}, tempo});
                } else if (type == EndOfTrack) {
                    // Leaves the loop over the track; whatever the chunk holds after this event is
                    // not read.
                    break;
                }
            } else {
                fail("undefined status byte " + hex(status), eventStart);
            }
        }
        // Exactly one for each track, with or without an end-of-track event in the file. It
        // bypasses add() and so does not count towards the event limit.
        events.push_back({TrackEvent::Kind::End, tick, {}});
        return events;
    }

private:
    [[noreturn]] void fail(const std::string &what, std::size_t at) const
    {
        throw MidiFormatError(name_ + ": " + what + " at byte " + std::to_string(at));
    }

    std::uint8_t byte()
    {
        // The limit is the chunk's end, not the file's, so an event cannot run on into the next
        // chunk.
        if (at_ >= end_)
            fail("an event is cut short", at_);
        return file_[at_++];
    }

    std::uint8_t dataByte()
    {
        const std::uint8_t value = byte();
        if (value >= 0x80)
            fail("data byte " + hex(value) + " out of range", at_ - 1);
        return value;
    }

    // Seven bits a byte, the highest first; a set top bit says that another byte follows. 83 60
    // gives 3 * 128 + 96 = 480. Four bytes make 28 bits, which cannot overflow the result.
    std::uint32_t variableLength()
    {
        const std::size_t start = at_;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t part = byte();
            value = value << 7 | (part & 0x7F);
            if (!(part & 0x80))
                return value;
        }
        fail("variable-length number longer than 4 bytes", start);
    }

    std::span<const unsigned char> take(std::uint32_t length)
    {
        // at_ never passes end_, so the subtraction cannot wrap, while at_ + length is not relied
        // on before the test.
        if (length > end_ - at_)
            fail("an event is cut short", at_);
        const std::span<const unsigned char> taken = file_.subspan(at_, length);
        at_ += length;
        return taken;
    }

    void add(std::vector<TrackEvent> &events, const TrackEvent &event)
    {
        // The counter runs on through all tracks, so the limit holds for the file and not for one
        // track.
        if (++eventCount_ > MidiMaxEvents)
            throw MidiFormatError("more than " + std::to_string(MidiMaxEvents) + " events");
        events.push_back(event);
    }

    std::span<const unsigned char> file_;
    std::size_t at_;
    std::size_t end_;
    std::string name_;
    std::vector<std::uint8_t> &sysex_;
    std::size_t &eventCount_;
};

// Call after Timing::apply, as the events are copied with their times. Tempo changes and track
// ends have done their work by then and are dropped.
void addPlayed(MidiSong &song, const std::vector<TrackEvent> &events)
{
    for (const TrackEvent &event : events) {
        if (event.kind == TrackEvent::Kind::Play)
            song.events.push_back(event.event);
    }
}

// The presets that the channels play and the keys played on each, as the
// synthesiser chooses them: a program change takes the bank last chosen by
// controller 0 on its channel, and the drum channel always plays bank 128.
void readPresets(MidiSong &song)
{
    std::array<int, 16> bank{};
    constexpr std::size_t None = SIZE_MAX;
    // Indices, because adding a preset may move the vector's elements.
    std::array<std::size_t, 16> playing; // each channel's preset in song.presets
    playing.fill(None);
    const auto choose = [&song, &playing](int channel, int bankChosen, int program) {
        const MidiPreset preset{channel == MidiDrumChannel ? MidiDrumBank : bankChosen, program};
        const auto found = std::ranges::find_if(song.presets, [&preset](const MidiPreset &known) {
            return known.bank == preset.bank && known.program == preset.program;
        });
        // Must come before push_back, which may invalidate `found`. For a new preset the
        // difference is the old size, the very index that it is about to get.
        playing[channel] = static_cast<std::size_t>(found - song.presets.begin());
        if (found == song.presets.end())
            song.presets.push_back(preset);
    };
    for (const MidiEvent &event : song.events) {
        // System exclusive messages have no channel; 0xF0 would otherwise be taken for channel 0.
        if (event.status >= 0xF0)
            continue;
        const int channel = event.status & 0x0F;
        const std::uint8_t kind = event.status & 0xF0;
        // Only remembered here: the channel keeps its preset until its next program change.
        if (kind == ControlChange && event.data1 == BankSelect)
            bank[channel] = event.data2;
        if (kind == ProgramChange)
            choose(channel, bank[channel], event.data1);
        // A note-on with velocity 0 is a note-off and needs no sample.
        if (kind == NoteOn && event.data2 > 0) {
            // Bank 0 even if controller 0 has chosen another, since no program change has applied
            // it. A first note on channel 9 sets bit 0x200 and picks program 0 of bank 128. This
            // happens once a channel, which has a preset from then on.
            if (playing[channel] == None) {
                song.defaultChannels |= static_cast<std::uint16_t>(1u << channel);
                choose(channel, 0, 0);
            }
            // In range for the 128 bits, as dataByte() refuses values from 0x80 up.
            song.presets[playing[channel]].keys.set(event.data1);
        }
    }
}

} // namespace

MidiSong readMidiSong(std::span<const unsigned char> bytes)
{
    if (bytes.size() > MidiMaxFileBytes)
        throw MidiFormatError("the file is larger than 8 MiB");
    if (bytes.size() < ChunkHeaderSize || std::memcmp(bytes.data(), "MThd", 4) != 0)
        throw MidiFormatError("no MThd header");
    const std::uint32_t headerLength = bigEndian(bytes, 4, 4);
    // Also guarantees that the fields read below are there; a longer header is accepted and its
    // extra bytes skipped.
    if (headerLength < MinimumHeaderLength)
        throw MidiFormatError("the MThd header is " + std::to_string(headerLength)
                              + " bytes long, at least 6 are needed");
    if (bytes.size() - ChunkHeaderSize < headerLength)
        throw MidiFormatError("the MThd header is cut short");
    const std::uint32_t format = bigEndian(bytes, 8, 2);
    const std::uint32_t tracks = bigEndian(bytes, 10, 2);
    if (format > 2)
        throw MidiFormatError("unknown MIDI format " + std::to_string(format));
    if (tracks == 0)
        throw MidiFormatError("the header announces no tracks");
    if (format == 0 && tracks != 1)
        throw MidiFormatError("format 0 needs exactly one track, the header announces " + std::to_string(tracks));
    const Timing timing(static_cast<std::uint16_t>(bigEndian(bytes, 12, 2)));

    MidiSong song;
    std::size_t eventCount = 0;
    std::vector<TrackEvent> together; // formats 0 and 1: all tracks play at once
    // Chunks of other types may sit anywhere; readers skip them.
    std::size_t at = ChunkHeaderSize + headerLength;
    // Only track chunks raise `found`, but each pass moves `at` on by at least a chunk header, so
    // the loop ends. `at` stays within the file, which keeps the subtractions from wrapping. Data
    // after the last announced track is not looked at.
    for (std::uint32_t found = 0; found < tracks;) {
        const std::string track = "track " + std::to_string(found + 1) + " of " + std::to_string(tracks);
        if (bytes.size() - at < ChunkHeaderSize)
            throw MidiFormatError(track + " is missing");
        const std::uint32_t length = bigEndian(bytes, at + 4, 4);
        if (bytes.size() - at - ChunkHeaderSize < length)
            throw MidiFormatError("the chunk at byte " + std::to_string(at) + " (where " + track
                                  + " should be) is cut short");
        const std::size_t start = at + ChunkHeaderSize;
        at = start + length;
        if (std::memcmp(bytes.data() + start - ChunkHeaderSize, "MTrk", 4) != 0)
            continue;
        ++found;
        std::vector<TrackEvent> events = TrackReader(bytes, start, at, track, song.sysex, eventCount).read();
        // The length so far is the next track's offset: if the first ends at 3000000, tick 0 of
        // the second falls there. Each apply() starts again from the default tempo.
        if (format == 2) {
            // Each track of format 2 is a song of its own, played after the one before.
            song.lengthMicroseconds = timing.apply(events, song.lengthMicroseconds);
            addPlayed(song, events);
        } else {
            together.insert(together.end(), events.begin(), events.end());
        }
    }
    if (format != 2) {
        // Stable, so that events on the same tick stay in track order and, within a track, in file
        // order. Otherwise a program change could land behind the note that it is meant for.
        std::ranges::stable_sort(together, {}, &TrackEvent::tick);
        song.lengthMicroseconds = timing.apply(together, 0);
        addPlayed(song, together);
    }
    // Needs the complete list in playing order, since the bank and program in force depend on the
    // events before.
    readPresets(song);
    return song;
}

} // namespace sound
