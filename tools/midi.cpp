/*
 * Turns a parsed tune into the bytes of a MIDI file with five tracks. One builder for each part
 * walks the bars and hands events to a Track, which keeps them with absolute ticks in the order
 * they come; chunk() then sorts them, works out the gaps between them and packs them. makeMusic()
 * writes the file header and appends the chunks, passing the same end tick to each. The tune needs
 * at least one bar, because the builders treat the last bar apart. Velocities vary by generators
 * with fixed seeds, so the same tune gives the same bytes.
 */
#include "midi.h"

#include "noise.h"

#include <algorithm>
#include <cmath>

namespace makedata {

namespace {

// An eighth is 240 ticks, so eight of them make a bar of 1920. The fractions taken further down,
// kEighth / 8 = 30 and kEighth / 4 = 60, come out whole; a new resolution should stay divisible by
// 16.
constexpr int kTicksPerQuarter = 480;
constexpr int kEighth = kTicksPerQuarter / 2;
constexpr int kBar = EighthsPerBar * kEighth;

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControl = 0xB0;
constexpr std::uint8_t kProgram = 0xC0;
constexpr std::uint8_t kVolume = 7;
constexpr std::uint8_t kPan = 10;
constexpr std::uint8_t kReverb = 91;

constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint8_t kMetaKeySignature = 0x59;

// In General MIDI these keys pick drums on channel 10 only, which is 9 in the zero-based numbers
// used here. The channel itself comes from the tune's drums instrument.
constexpr int kKick = 36, kSideStick = 37, kClosedHiHat = 42, kCrash = 49;

// One track on one channel. channel_ stays 0 when only a name is given, which suits the conductor
// track as it holds no notes.
class Track {
public:
    explicit Track(std::string_view name) { meta(0, kMetaTrackName, Bytes(name.begin(), name.end())); }

    // An instrument's track sets volume, pan, reverb and program at its start.
    explicit Track(const Instrument &instrument) : Track(instrument.name)
    {
        // Must be set before the first note(), which puts it in the low four bits of the status
        // byte: channel 9 turns 0x90 into 0x99.
        channel_ = static_cast<std::uint8_t>(instrument.channel);
        const auto status = static_cast<std::uint8_t>(kControl | channel_);
        add(0, Order::Setup, {status, kVolume, static_cast<std::uint8_t>(instrument.volume)});
        add(0, Order::Setup, {status, kPan, static_cast<std::uint8_t>(instrument.pan)});
        add(0, Order::Setup, {status, kReverb, 40});
        add(0, Order::Setup, {static_cast<std::uint8_t>(kProgram | channel_), static_cast<std::uint8_t>(instrument.program)});
    }

    void meta(std::uint32_t tick, std::uint8_t type, const Bytes &data)
    {
        Bytes bytes{0xFF, type, static_cast<std::uint8_t>(data.size())};
        bytes.insert(bytes.end(), data.begin(), data.end());
        add(tick, Order::Meta, std::move(bytes));
    }

    void note(std::uint32_t tick, std::uint32_t length, int pitch, int velocity)
    {
        const auto status = static_cast<std::uint8_t>(kNoteOn | channel_);
        const auto key = static_cast<std::uint8_t>(pitch);
        // A velocity of 0 would end the note instead of starting it, so the lowest is 1; 127 is
        // the most a data byte can hold.
        add(tick, Order::NoteOn, {status, key, static_cast<std::uint8_t>(std::clamp(velocity, 1, 127))});
        // Note-on with velocity 0 ends the note and keeps the running status.
        add(tick + length, Order::NoteOff, {status, key, 0});
    }

    // The MTrk chunk; the end-of-track event lands at endTick.
    Bytes chunk(std::uint32_t endTick) const
    {
        std::vector<Event> events = events_;
        // Being stable, the sort keeps events with equal tick and order as they were added, so the
        // output is fully determined by the calls made.
        std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        Bytes body;
        std::uint32_t now = 0;
        std::uint8_t running = 0;
        // The gap is unsigned, so ticks must never go backwards here, which the sort ensures. A
        // status byte equal to the last one is left out; running starts at 0, which no status byte
        // equals, so the first event is written whole.
        const auto emit = [&](std::uint32_t tick, const Bytes &bytes) {
            putVarLen(body, tick - now);
            now = tick;
            const bool repeat = bytes[0] == running;
            running = bytes[0] < 0xF0 ? bytes[0] : 0; // meta events cancel running status
            body.insert(body.end(), bytes.begin() + (repeat ? 1 : 0), bytes.end());
        };
        for (const Event &event : events)
            emit(event.tick, event.bytes);
        // A tempo change may stand beyond the last bar; taking the later tick keeps the final gap
        // from wrapping below zero.
        emit(std::max(endTick, now), {0xFF, kMetaEndOfTrack, 0});
        Bytes out;
        putText(out, "MTrk");
        putBe32(out, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    // Ends of notes go before new notes at the same tick, so repeated keys sound.
    enum class Order { Meta, Setup, NoteOff, NoteOn };

    // bytes starts with its status byte in every event, as chunk() looks at bytes[0] to decide
    // whether to write it.
    struct Event {
        std::uint32_t tick;
        Order order;
        Bytes bytes;
    };

    void add(std::uint32_t tick, Order order, Bytes bytes) { events_.push_back({tick, order, std::move(bytes)}); }

    // Splits the value into groups of seven bits, lowest first, and writes them highest first with
    // the top bit set on all but the last: 240 becomes 0x81 0x70. The loop runs at least once, so
    // 0 still gives one byte.
    static void putVarLen(Bytes &out, std::uint32_t value)
    {
        std::array<std::uint8_t, 5> groups{};
        int count = 0;
        do {
            groups[static_cast<std::size_t>(count++)] = value & 0x7F;
            value >>= 7;
        } while (value);
        while (count-- > 0)
            out.push_back(groups[static_cast<std::size_t>(count)] | (count ? 0x80 : 0));
    }

    std::uint8_t channel_ = 0;
    std::vector<Event> events_;
};

// Deliberately slightly uneven, as a player would be.
int humanised(int velocity, Rng &rng)
{
    // Shifts the velocity by -4 to 4, so 104 lands between 100 and 108. Each call takes one number
    // from rng.
    return velocity + static_cast<int>(std::lround(4.0 * rng.signedUnit()));
}

Track conductorTrack(const Tune &tune)
{
    Track track(tune.title);
    // 4 over 2 to the power 2, that is 4/4, with 24 MIDI clocks to a metronome click and 8
    // thirty-second notes to a quarter.
    track.meta(0, kMetaTimeSignature, {4, 2, 24, 8});
    // Flats are negative and the cast keeps them as two's complement, as the format expects: -3
    // becomes 0xFD.
    track.meta(0, kMetaKeySignature, {static_cast<std::uint8_t>(tune.sharps), static_cast<std::uint8_t>(tune.minor ? 1 : 0)});
    for (const TempoChange &change : tune.tempo) {
        const std::uint32_t tick = change.bar * kBar + change.eighth * kEighth;
        // 120 beats a minute gives 500000, stored in three bytes as 07 A1 20.
        const std::uint32_t microsPerQuarter = 60'000'000 / change.beatsPerMinute;
        track.meta(tick, kMetaTempo,
                   {static_cast<std::uint8_t>(microsPerQuarter >> 16), static_cast<std::uint8_t>(microsPerQuarter >> 8),
                    static_cast<std::uint8_t>(microsPerQuarter)});
    }
    return track;
}

// The notes as written, slightly detached; the closing note held to the end.
Track melodyTrack(const Tune &tune)
{
    Track track(tune.melody);
    Rng rng(0x4D454C);
    const std::size_t finalBar = tune.bars.size() - 1;
    for (std::size_t bar = 0; bar < tune.bars.size(); ++bar) {
        std::uint32_t tick = bar * kBar;
        for (const Step &step : tune.bars[bar].melody) {
            const std::uint32_t length = step.eighths * kEighth;
            // A rest draws no random number, so turning a note into a rest also shifts the
            // velocities of the notes after it.
            if (step.pitch != Step::Rest) {
                const bool downbeat = tick % kBar == 0;
                // An eighth sounds for 210 of its 240 ticks.
                const std::uint32_t sounding = bar == finalBar ? length : length - kEighth / 8;
                track.note(tick, sounding, step.pitch, humanised(downbeat ? 104 : 96, rng));
            }
            tick += length;
        }
    }
    return track;
}

// Broken chords in eighths, a block chord at the end.
Track guitarTrack(const Tune &tune)
{
    static constexpr std::array<int, 8> kPattern{0, 1, 2, 3, 2, 1, 2, 1}; // 3: the lowest note an octave up
    Track track(tune.chords);
    Rng rng(0x4B5954);
    const std::size_t finalBar = tune.bars.size() - 1;
    for (std::size_t bar = 0; bar < tune.bars.size(); ++bar) {
        const Chord &chord = tune.bars[bar].chord;
        const std::array<int, 4> notes{chord.triad[0], chord.triad[1], chord.triad[2], chord.triad[0] + 12};
        const std::uint32_t start = bar * kBar;
        if (bar == finalBar) {
            for (int pitch : notes)
                track.note(start, kBar, pitch, 76);
            continue;
        }
        for (std::size_t i = 0; i < kPattern.size(); ++i) {
            const int velocity = i % 2 == 0 ? 70 : 60;
            // Each note lasts two eighths and overlaps the next. The third and fifth notes share a
            // pitch, so one ends on the very tick the other starts, and the order of note ends
            // before note starts is what keeps the second sounding.
            track.note(start + i * kEighth, 2 * kEighth,
                       notes[static_cast<std::size_t>(kPattern[i])], humanised(velocity, rng));
        }
    }
    return track;
}

// Root on the first beat, fifth on the third.
Track bassTrack(const Tune &tune)
{
    Track track(tune.bass);
    const std::size_t finalBar = tune.bars.size() - 1;
    for (std::size_t bar = 0; bar < tune.bars.size(); ++bar) {
        const Chord &chord = tune.bars[bar].chord;
        const std::uint32_t start = bar * kBar;
        if (bar == finalBar) {
            track.note(start, kBar, chord.root, 92);
            continue;
        }
        // Each bass note sounds for 900 of the 960 ticks in half a bar.
        const std::uint32_t half = 4 * kEighth;
        track.note(start, half - kEighth / 4, chord.root, 92);
        track.note(start + half, half - kEighth / 4, chord.fifth, 84);
    }
    return track;
}

// Soft hi-hat in eighths, kick on one and three, side stick on two and four;
// kick and cymbal on the closing chord.
Track drumTrack(const Tune &tune)
{
    Track track(tune.drums);
    Rng rng(0x424943);
    const std::size_t finalBar = tune.bars.size() - 1;
    for (std::size_t bar = 0; bar < finalBar; ++bar) {
        const std::uint32_t start = bar * kBar;
        for (int i = 0; i < EighthsPerBar; ++i) {
            const std::uint32_t tick = start + i * kEighth;
            // Hi-hat, kick and side stick share one generator, so changing the order of these
            // calls changes the velocities written.
            track.note(tick, kEighth / 2, kClosedHiHat, humanised(i % 2 == 0 ? 54 : 42, rng));
            if (i == 0 || i == 4)
                track.note(tick, kEighth / 2, kKick, humanised(72, rng));
            if (i == 2 || i == 6)
                track.note(tick, kEighth / 2, kSideStick, humanised(52, rng));
        }
    }
    const std::uint32_t last = finalBar * kBar;
    track.note(last, kEighth, kKick, 76);
    track.note(last, kEighth, kCrash, 60);
    return track;
}

} // namespace

Bytes makeMusic(const Tune &tune)
{
    const std::array<Track, 5> tracks{conductorTrack(tune), melodyTrack(tune), guitarTrack(tune), bassTrack(tune),
                                      drumTrack(tune)};
    Bytes out;
    putText(out, "MThd");
    // The header's length: three 16-bit fields follow.
    putBe32(out, 6);
    putBe16(out, 1); // format 1: simultaneous tracks
    putBe16(out, tracks.size());
    putBe16(out, kTicksPerQuarter);
    const std::uint32_t end = tune.bars.size() * kBar;
    for (const Track &track : tracks) {
        const Bytes chunk = track.chunk(end);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

} // namespace makedata
