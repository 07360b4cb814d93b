// make_data builds every data file the game reads from soubory/ together with
// the program icon and its sizes for the desktop's icon theme, and rebuilds
// them byte for byte: the drawing, the tune and the click are computed here
// from fixed numbers and a small seeded generator, with no clock and no system
// randomness. After changing this program, rebuild the committed files from
// the repository root with
// `build/tools/make_data soubory app/pelmora.ico app/icons` and commit them
// with it; test_datafiles fails while the committed files differ from what it
// makes.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Byte output

void putLe16(Bytes &out, unsigned value)
{
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void putLe32(Bytes &out, std::uint32_t value)
{
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

void putBe16(Bytes &out, unsigned value)
{
    out.push_back((value >> 8) & 0xFF);
    out.push_back(value & 0xFF);
}

void putBe32(Bytes &out, std::uint32_t value)
{
    putBe16(out, value >> 16);
    putBe16(out, value & 0xFFFF);
}

void putText(Bytes &out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void writeFile(const std::filesystem::path &path, const Bytes &data)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

// ---------------------------------------------------------------------------
// Deterministic noise

// xorshift32: tiny, fast and the same on every platform, which keeps the
// generated files reproducible.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : state_(seed ? seed : 1) {}

    std::uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    // Uniform in [0, 1).
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }

    // Uniform in [-1, 1).
    double signedUnit() { return 2.0 * unit() - 1.0; }

private:
    std::uint32_t state_;
};

// Smooth random field in [0, 1] on a wrapping lattice; one lattice cell is one
// unit of the coordinates passed to at().
class ValueNoise {
public:
    ValueNoise(std::uint32_t seed, int size) : size_(size), values_(static_cast<std::size_t>(size * size))
    {
        Rng rng(seed);
        for (double &v : values_)
            v = rng.unit();
    }

    double at(double x, double y) const
    {
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const double tx = smooth(x - fx);
        const double ty = smooth(y - fy);
        const int ix = static_cast<int>(fx);
        const int iy = static_cast<int>(fy);
        const double top = lerp(lattice(ix, iy), lattice(ix + 1, iy), tx);
        const double bottom = lerp(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), tx);
        return lerp(top, bottom, ty);
    }

private:
    static double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
    static double lerp(double a, double b, double t) { return a + (b - a) * t; }

    double lattice(int x, int y) const
    {
        const auto wrap = [this](int v) { return ((v % size_) + size_) % size_; };
        return values_[static_cast<std::size_t>(wrap(y) * size_ + wrap(x))];
    }

    int size_;
    std::vector<double> values_;
};

// ---------------------------------------------------------------------------
// Pictures

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

std::uint8_t clampByte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

Rgb scaled(Rgb c, double factor)
{
    return {clampByte(c.r * factor), clampByte(c.g * factor), clampByte(c.b * factor)};
}

class Image {
public:
    Image(int width, int height, Rgb fill)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), fill)
    {
    }

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const { return pixels_[index(x, y)]; }
    void set(int x, int y, Rgb c) { pixels_[index(x, y)] = c; }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }

    int width_, height_;
    std::vector<Rgb> pixels_;
};

constexpr int kBmpPixelsPerMetre = 2835; // 72 dpi

// 24-bit bottom-up Windows bitmap with a BITMAPINFOHEADER.
Bytes encodeBmp(const Image &image)
{
    const std::uint32_t rowBytes = (image.width() * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * image.height();
    const std::uint32_t headerBytes = 14 + 40;
    Bytes out;
    putText(out, "BM");
    putLe32(out, headerBytes + pixelBytes);
    putLe32(out, 0);
    putLe32(out, headerBytes);
    putLe32(out, 40);
    putLe32(out, image.width());
    putLe32(out, image.height());
    putLe16(out, 1);
    putLe16(out, 24);
    putLe32(out, 0); // BI_RGB
    putLe32(out, pixelBytes);
    putLe32(out, kBmpPixelsPerMetre);
    putLe32(out, kBmpPixelsPerMetre);
    putLe32(out, 0);
    putLe32(out, 0);
    for (int y = image.height() - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        for (int x = 0; x < image.width(); ++x) {
            const Rgb c = image.at(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        out.resize(rowStart + rowBytes, 0);
    }
    return out;
}

// ---------------------------------------------------------------------------
// pozadi.bmp: green baize seen across the table, up to the table's rounded
// walnut edge at the bottom, which carries the menu.

constexpr int kBackgroundWidth = 400;
constexpr int kBackgroundHeight = 300;
constexpr int kEdgeTop = 262;  // the menu text sits at y 272...288, centred on the edge
constexpr int kSeamRows = 2;   // where the baize tucks under the edge

constexpr Rgb kBaize{22, 72, 42};
constexpr Rgb kWalnut{74, 47, 30};

// Brightest over the matches (centre of their three groups), darker towards the
// corners where the red count and the labels stand.
constexpr double kLightX = 188.0;
constexpr double kLightY = 186.0;
constexpr double kLightRadiusX = 250.0;
constexpr double kLightRadiusY = 200.0;

double tableLight(int x, int y)
{
    const double dx = (x - kLightX) / kLightRadiusX;
    const double dy = (y - kLightY) / kLightRadiusY;
    return std::clamp(1.06 - 0.6 * (dx * dx + dy * dy), 0.45, 1.06);
}

Rgb baizeAt(int x, int y, const ValueNoise &mottle, Rng &fibres)
{
    const double cloud = 0.94 + 0.12 * mottle.at(x / 22.0, y / 22.0);
    const double fibre = 1.0 + 0.045 * fibres.signedUnit();
    const int toSeam = kEdgeTop - y;
    const double seam = toSeam <= kSeamRows ? 0.45 + 0.2 * (toSeam - 1) : 1.0;
    return scaled(kBaize, tableLight(x, y) * cloud * fibre * seam);
}

// Walnut with the grain running along the edge.
Rgb walnutAt(int x, int y, const ValueNoise &grain, Rng &pores)
{
    const double wobble = 5.0 * grain.at(x / 60.0, y / 9.0);
    const double lines = 0.5 + 0.5 * std::sin((y + wobble) * 1.3);
    const double figure = 0.9 + 0.2 * grain.at(x / 25.0 + 7.0, y / 4.0 + 3.0);
    const double pore = 1.0 + 0.05 * pores.signedUnit();
    return scaled(kWalnut, (0.8 + 0.25 * lines) * figure * pore);
}

// The rounded edge catches the light at its top and turns away below.
double edgeProfile(int y)
{
    const int row = y - kEdgeTop;
    if (row == 0)
        return 1.55;
    if (row == 1)
        return 1.3;
    if (y == kBackgroundHeight - 1)
        return 0.6;
    return 1.15 - 0.45 * row / (kBackgroundHeight - kEdgeTop);
}

Bytes makeBackground()
{
    const ValueNoise mottle(0x5EED01, 32);
    const ValueNoise grain(0x5EED02, 32);
    Rng fibres(0x5EED03);
    Rng pores(0x5EED04);
    Image image(kBackgroundWidth, kBackgroundHeight, kBaize);
    for (int y = 0; y < kBackgroundHeight; ++y) {
        for (int x = 0; x < kBackgroundWidth; ++x) {
            if (y < kEdgeTop)
                image.set(x, y, baizeAt(x, y, mottle, fibres));
            else
                image.set(x, y, scaled(walnutAt(x, y, grain, pores), edgeProfile(y)));
        }
    }
    return encodeBmp(image);
}

// ---------------------------------------------------------------------------
// sirka.bmp: one upright match on a key colour that the game makes transparent.

constexpr int kMatchWidth = 12;
constexpr int kMatchHeight = 132;
constexpr Rgb kKeyColour{255, 0, 255};

constexpr int kStickLeft = 4;                      // stick columns 4...7, centred in the slot
constexpr std::array<Rgb, 4> kStickColumns{{
    {242, 214, 166}, {229, 193, 139}, {214, 175, 120}, {168, 127, 80},
}};
constexpr int kStickTop = 10;                      // hidden under the head

// The head: an ellipse around the top of the stick, one pixel wider on each side.
constexpr double kHeadCentreX = 6.0;
constexpr double kHeadCentreY = 8.5;
constexpr double kHeadRadiusX = 3.0;
constexpr double kHeadRadiusY = 7.5;
constexpr std::array<Rgb, 5> kHeadShades{{
    {104, 12, 14}, {150, 20, 20}, {196, 32, 28}, {230, 66, 50}, {252, 138, 112},
}};

void drawStick(Image &image)
{
    Rng grain(0x51C4);
    for (int y = kStickTop; y < kMatchHeight; ++y) {
        const double rowTone = 1.0 + 0.03 * grain.signedUnit();
        const double foot = y == kMatchHeight - 1 ? 0.85 : 1.0; // darker end grain where it stands
        for (int i = 0; i < static_cast<int>(kStickColumns.size()); ++i)
            image.set(kStickLeft + i, y, scaled(kStickColumns[static_cast<std::size_t>(i)], rowTone * foot));
    }
}

void drawHead(Image &image)
{
    for (int y = 0; y < kMatchHeight; ++y) {
        for (int x = 0; x < kMatchWidth; ++x) {
            const double nx = (x + 0.5 - kHeadCentreX) / kHeadRadiusX;
            const double ny = (y + 0.5 - kHeadCentreY) / kHeadRadiusY;
            const double r2 = nx * nx + ny * ny;
            if (r2 > 1.0)
                continue;
            // A rounded body lit from the top left.
            const double facing = std::sqrt(1.0 - r2);
            const double light = std::clamp(0.55 * facing + 0.45 * (0.5 - 0.6 * nx - 0.4 * ny), 0.0, 0.999);
            const auto shade = static_cast<std::size_t>(light * kHeadShades.size());
            image.set(x, y, kHeadShades[shade]);
        }
    }
}

Bytes makeMatch()
{
    Image image(kMatchWidth, kMatchHeight, kKeyColour);
    drawStick(image);
    drawHead(image);
    return encodeBmp(image);
}

// ---------------------------------------------------------------------------
// hudba.mid: a calm, cheerful tune in G major for General MIDI.

constexpr int kTicksPerQuarter = 480;
constexpr int kEighth = kTicksPerQuarter / 2;
constexpr int kBar = 8 * kEighth;
constexpr int kRestPitch = -1;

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

// "C4" is MIDI note 60; accepts sharps (#) and flats (b).
int noteNumber(std::string_view name)
{
    static constexpr std::string_view kLetters = "CDEFGAB";
    static constexpr std::array<int, 7> kSemitones{0, 2, 4, 5, 7, 9, 11};
    const auto letter = kLetters.find(name.at(0));
    if (letter == std::string_view::npos)
        throw std::invalid_argument("bad note " + std::string(name));
    int pitch = kSemitones[letter];
    std::size_t pos = 1;
    if (name.at(pos) == '#' || name.at(pos) == 'b')
        pitch += name.at(pos++) == '#' ? 1 : -1;
    return pitch + 12 * (std::stoi(std::string(name.substr(pos))) + 1);
}

struct Step {
    int pitch;
    int eighths;
};

// A bar written as "D5:2 B4:1 r:1 ...": note or rest, then its length in eighths.
std::vector<Step> parseBar(std::string_view bar)
{
    std::vector<Step> steps;
    while (!bar.empty()) {
        const auto end = std::min(bar.find(' '), bar.size());
        const std::string_view token = bar.substr(0, end);
        const auto colon = token.find(':');
        const std::string_view note = token.substr(0, colon);
        steps.push_back({note == "r" ? kRestPitch : noteNumber(note), std::stoi(std::string(token.substr(colon + 1)))});
        bar.remove_prefix(std::min(end + 1, bar.size()));
    }
    return steps;
}

struct Instrument {
    std::string_view name;
    int channel, program, volume, pan;
};

class Track {
public:
    explicit Track(std::string_view name) { meta(0, kMetaTrackName, Bytes(name.begin(), name.end())); }

    // An instrument's track sets volume, pan, reverb and program at its start.
    explicit Track(const Instrument &instrument) : Track(instrument.name)
    {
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
        add(tick, Order::NoteOn, {status, key, static_cast<std::uint8_t>(std::clamp(velocity, 1, 127))});
        // Note-on with velocity 0 ends the note and keeps the running status.
        add(tick + length, Order::NoteOff, {status, key, 0});
    }

    // The MTrk chunk; the end-of-track event lands at endTick.
    Bytes chunk(std::uint32_t endTick) const
    {
        std::vector<Event> events = events_;
        std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        Bytes body;
        std::uint32_t now = 0;
        std::uint8_t running = 0;
        const auto emit = [&](std::uint32_t tick, const Bytes &bytes) {
            putVarLen(body, tick - now);
            now = tick;
            const bool repeat = bytes[0] == running;
            running = bytes[0] < 0xF0 ? bytes[0] : 0; // meta events cancel running status
            body.insert(body.end(), bytes.begin() + (repeat ? 1 : 0), bytes.end());
        };
        for (const Event &event : events)
            emit(event.tick, event.bytes);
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

    struct Event {
        std::uint32_t tick;
        Order order;
        Bytes bytes;
    };

    void add(std::uint32_t tick, Order order, Bytes bytes) { events_.push_back({tick, order, std::move(bytes)}); }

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

struct Chord {
    std::string_view name;
    std::string_view root, fifth;         // bass notes
    std::array<std::string_view, 3> triad; // middle voicing for guitar
};

constexpr std::array<Chord, 5> kChords{{
    {"G", "G2", "D3", {"G3", "B3", "D4"}},
    {"Em", "E2", "B2", {"G3", "B3", "E4"}},
    {"C", "C3", "G2", {"G3", "C4", "E4"}},
    {"D", "D3", "A2", {"F#3", "A3", "D4"}},
    {"Am", "A2", "E3", {"A3", "C4", "E4"}},
}};

const Chord &chordNamed(std::string_view name)
{
    const auto found = std::find_if(kChords.begin(), kChords.end(), [&](const Chord &c) { return c.name == name; });
    if (found == kChords.end())
        throw std::invalid_argument("unknown chord " + std::string(name));
    return *found;
}

struct Bar {
    std::string_view chord;
    std::string_view melody;
};

// A one-bar introduction, four four-bar phrases (the third one an answer in
// C) and the closing chord.
constexpr std::array<Bar, 18> kSong{{
    {"G", "r:8"},
    {"G", "D5:2 B4:1 C5:1 D5:2 G5:2"},
    {"Em", "E5:3 D5:1 B4:2 G4:2"},
    {"C", "C5:2 E5:2 G5:2 E5:2"},
    {"D", "D5:3 C5:1 B4:2 A4:2"},
    {"G", "D5:2 B4:1 C5:1 D5:2 G5:2"},
    {"Em", "G5:3 F#5:1 E5:2 B4:2"},
    {"Am", "C5:2 E5:2 A5:2 G5:1 E5:1"},
    {"D", "F#5:2 E5:2 D5:4"},
    {"C", "E5:2 G5:2 E5:2 C5:2"},
    {"G", "D5:3 B4:1 G4:4"},
    {"Am", "A4:2 C5:2 E5:2 A5:2"},
    {"D", "F#5:3 E5:1 D5:2 A4:2"},
    {"G", "B4:2 D5:2 G5:3 F#5:1"},
    {"Em", "E5:3 D5:1 B4:2 E5:2"},
    {"C", "E5:2 G5:2 C6:2 B5:1 A5:1"},
    {"D", "G5:2 F#5:2 A5:2 F#5:2"},
    {"G", "G5:8"},
}};
constexpr std::size_t kFinalBar = kSong.size() - 1;
constexpr std::uint32_t kSongEnd = kSong.size() * kBar;

// The tune slows into the closing chord.
struct TempoChange {
    std::uint32_t tick;
    int beatsPerMinute;
};
constexpr std::array<TempoChange, 3> kTempoMap{{
    {0, 100},
    {(kFinalBar - 1) * kBar + 4 * kEighth, 92},
    {kFinalBar * kBar, 80},
}};

constexpr Instrument kFlute{"Fletna", 0, 73, 127, 64};
constexpr Instrument kNylonGuitar{"Kytara", 1, 24, 112, 44};
constexpr Instrument kAcousticBass{"Basa", 2, 32, 120, 64};
constexpr Instrument kDrumKit{"Bici", 9, 0, 96, 70}; // channel 10: percussion, standard kit
constexpr int kKick = 36, kSideStick = 37, kClosedHiHat = 42, kCrash = 49;

// Deliberately slightly uneven, as a player would be.
int humanised(int velocity, Rng &rng)
{
    return velocity + static_cast<int>(std::lround(4.0 * rng.signedUnit()));
}

Track conductorTrack()
{
    Track track("Pelmora");
    track.meta(0, kMetaTimeSignature, {4, 2, 24, 8});
    track.meta(0, kMetaKeySignature, {1, 0}); // G major
    for (const TempoChange &change : kTempoMap) {
        const std::uint32_t microsPerQuarter = 60'000'000 / change.beatsPerMinute;
        track.meta(change.tick, kMetaTempo,
                   {static_cast<std::uint8_t>(microsPerQuarter >> 16), static_cast<std::uint8_t>(microsPerQuarter >> 8),
                    static_cast<std::uint8_t>(microsPerQuarter)});
    }
    return track;
}

Track melodyTrack()
{
    Track track(kFlute);
    Rng rng(0x4D454C);
    for (std::size_t bar = 0; bar < kSong.size(); ++bar) {
        std::uint32_t tick = bar * kBar;
        for (const Step &step : parseBar(kSong[bar].melody)) {
            const std::uint32_t length = step.eighths * kEighth;
            if (step.pitch != kRestPitch) {
                const bool downbeat = tick % kBar == 0;
                const std::uint32_t sounding = bar == kFinalBar ? length : length - kEighth / 8;
                track.note(tick, sounding, step.pitch, humanised(downbeat ? 104 : 96, rng));
            }
            tick += length;
        }
        if (tick != (bar + 1) * kBar)
            throw std::logic_error("bar " + std::to_string(bar) + " of the melody does not fill four beats");
    }
    return track;
}

// Broken chords in eighths, a block chord at the end.
Track guitarTrack()
{
    static constexpr std::array<int, 8> kPattern{0, 1, 2, 3, 2, 1, 2, 1}; // 3: the lowest note an octave up
    Track track(kNylonGuitar);
    Rng rng(0x4B5954);
    for (std::size_t bar = 0; bar < kSong.size(); ++bar) {
        const Chord &chord = chordNamed(kSong[bar].chord);
        std::array<int, 4> notes{};
        for (std::size_t i = 0; i < 3; ++i)
            notes[i] = noteNumber(chord.triad[i]);
        notes[3] = notes[0] + 12;
        const std::uint32_t start = bar * kBar;
        if (bar == kFinalBar) {
            for (int pitch : notes)
                track.note(start, kBar, pitch, 76);
            continue;
        }
        for (std::size_t i = 0; i < kPattern.size(); ++i) {
            const int velocity = i % 2 == 0 ? 70 : 60;
            track.note(start + i * kEighth, 2 * kEighth,
                       notes[static_cast<std::size_t>(kPattern[i])], humanised(velocity, rng));
        }
    }
    return track;
}

// Root on the first beat, fifth on the third.
Track bassTrack()
{
    Track track(kAcousticBass);
    for (std::size_t bar = 0; bar < kSong.size(); ++bar) {
        const Chord &chord = chordNamed(kSong[bar].chord);
        const std::uint32_t start = bar * kBar;
        if (bar == kFinalBar) {
            track.note(start, kBar, noteNumber(chord.root), 92);
            continue;
        }
        const std::uint32_t half = 4 * kEighth;
        track.note(start, half - kEighth / 4, noteNumber(chord.root), 92);
        track.note(start + half, half - kEighth / 4, noteNumber(chord.fifth), 84);
    }
    return track;
}

// Soft hi-hat in eighths, kick on one and three, side stick on two and four.
Track drumTrack()
{
    Track track(kDrumKit);
    Rng rng(0x424943);
    for (std::size_t bar = 0; bar < kFinalBar; ++bar) {
        const std::uint32_t start = bar * kBar;
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t tick = start + i * kEighth;
            track.note(tick, kEighth / 2, kClosedHiHat, humanised(i % 2 == 0 ? 54 : 42, rng));
            if (i == 0 || i == 4)
                track.note(tick, kEighth / 2, kKick, humanised(72, rng));
            if (i == 2 || i == 6)
                track.note(tick, kEighth / 2, kSideStick, humanised(52, rng));
        }
    }
    const std::uint32_t last = kFinalBar * kBar;
    track.note(last, kEighth, kKick, 76);
    track.note(last, kEighth, kCrash, 60);
    return track;
}

Bytes makeMusic()
{
    const std::array<Track, 5> tracks{conductorTrack(), melodyTrack(), guitarTrack(), bassTrack(), drumTrack()};
    Bytes out;
    putText(out, "MThd");
    putBe32(out, 6);
    putBe16(out, 1); // format 1: simultaneous tracks
    putBe16(out, tracks.size());
    putBe16(out, kTicksPerQuarter);
    for (const Track &track : tracks) {
        const Bytes chunk = track.chunk(kSongEnd);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// ---------------------------------------------------------------------------
// klik.wav: a short, crisp click.

constexpr int kSampleRate = 44100;
constexpr double kClickSeconds = 0.035;
constexpr double kNoiseDecay = 0.0015;  // seconds for the noise burst to fall to 1/e
constexpr double kToneHz = 3100.0;
constexpr double kToneDecay = 0.005;
constexpr double kBodyHz = 1700.0;
constexpr double kBodyDecay = 0.008;
constexpr double kFadeIn = 0.0005;
constexpr double kFadeOut = 0.004;
constexpr double kPeak = 0.5; // -6 dBFS

std::vector<double> clickSamples()
{
    const int count = static_cast<int>(std::lround(kClickSeconds * kSampleRate));
    std::vector<double> samples(static_cast<std::size_t>(count));
    Rng rng(0xC11C);
    double previous = 0.0, lowPassed = 0.0;
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        // Band-limited noise: a first difference removes the lows, a one-pole
        // low-pass takes the harsh top off.
        const double white = rng.signedUnit();
        lowPassed += 0.45 * ((white - previous) - lowPassed);
        previous = white;
        const double noise = lowPassed * std::exp(-t / kNoiseDecay);
        const double tone = std::sin(2.0 * std::numbers::pi * kToneHz * t) * std::exp(-t / kToneDecay);
        const double body = std::sin(2.0 * std::numbers::pi * kBodyHz * t) * std::exp(-t / kBodyDecay);
        const double fadeIn = std::min(1.0, t / kFadeIn);
        const double fadeOut = std::min(1.0, (kClickSeconds - t) / kFadeOut);
        samples[static_cast<std::size_t>(i)] = (1.2 * noise + 0.6 * tone + 0.3 * body) * fadeIn * fadeOut;
    }
    const double peak = std::ranges::max(samples, {}, [](double s) { return std::abs(s); });
    for (double &s : samples)
        s *= kPeak / std::abs(peak);
    return samples;
}

Bytes makeClick()
{
    const std::vector<double> samples = clickSamples();
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    Bytes out;
    putText(out, "RIFF");
    putLe32(out, 4 + 8 + 16 + 8 + dataBytes);
    putText(out, "WAVE");
    putText(out, "fmt ");
    putLe32(out, 16);
    putLe16(out, 1); // PCM
    putLe16(out, 1); // mono
    putLe32(out, kSampleRate);
    putLe32(out, kSampleRate * 2);
    putLe16(out, 2);
    putLe16(out, 16);
    putText(out, "data");
    putLe32(out, dataBytes);
    for (double s : samples)
        putLe16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0))));
    return out;
}

// ---------------------------------------------------------------------------
// pravidla.dat: the rules, one paragraph a line, in Windows-1250 as the game
// reads them. The whole text fits the rules window's box without scrolling.
// The game takes CR LF, a lone CR and a lone LF as line ends; the file has
// each kind, so that the shipped rules show all three working.

struct RulesLine {
    std::string_view text;
    std::string_view end;
};

constexpr std::array<RulesLine, 4> kRules{{
    {"PRAVIDLA HRY", "\r\n"},
    {"Na stole je 30 sirek ve třech skupinách po deseti.", "\n"},
    {"Ty a počítač berete střídavě 1, 2 nebo 3 sirky: klepni na číslo vpravo nahoře, pak na POKRAČUJ.", "\r"},
    {"Kdo musí vzít poslední sirku, prohrál.", ""}, // a last line break would add an empty line
}};

std::string toWindows1250(std::string_view utf8)
{
    const iconv_t converter = iconv_open("CP1250", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert UTF-8 to CP1250");
    std::string input(utf8);
    std::string output(input.size(), '\0'); // never longer: one byte a character
    char *in = input.data();
    char *out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    const int error = errno;
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("cannot encode the rules in CP1250: " + std::string(std::strerror(error)));
    output.resize(output.size() - outLeft);
    return output;
}

Bytes makeRules()
{
    std::string text;
    for (const RulesLine &line : kRules) {
        text += line.text;
        text += line.end;
    }
    const std::string encoded = toWindows1250(text);
    return Bytes(encoded.begin(), encoded.end());
}

// ---------------------------------------------------------------------------
// pelmora.ico: 32 x 32, 16 colours; a grey frame with the name in red.

constexpr int kIconSize = 32;
constexpr int kIconBits = 4;
constexpr int kTextTop = 6;   // the name sits in the upper part of the frame
constexpr int kTextLeft = 2;  // over the light grey ring on both sides

// The standard 16-colour palette, so the icon looks the same on any display.
constexpr std::array<Rgb, 16> kIconPalette{{
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};
constexpr std::uint8_t kBlack = 0, kLightGrey = 7, kDarkGrey = 8, kRed = 9;

struct Glyph {
    char letter;
    std::array<std::string_view, 5> rows;
};

// A five-pixel-high capital font; letters as narrow as they stay legible.
constexpr std::array<Glyph, 7> kFont{{
    {'P', {"###", "#.#", "###", "#..", "#.."}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
    {'L', {"#.", "#.", "#.", "#.", "##"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'O', {"###", "#.#", "#.#", "#.#", "###"}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'A', {"###", "#.#", "###", "#.#", "#.#"}},
}};

const Glyph &glyph(char letter)
{
    const auto found = std::find_if(kFont.begin(), kFont.end(), [&](const Glyph &g) { return g.letter == letter; });
    if (found == kFont.end())
        throw std::invalid_argument(std::string("no glyph for ") + letter);
    return *found;
}

struct IconPixels {
    std::array<std::array<std::uint8_t, kIconSize>, kIconSize> colour{}; // palette index per [y][x]
    std::array<std::array<bool, kIconSize>, kIconSize> transparent{};
};

IconPixels drawIcon()
{
    IconPixels icon;
    constexpr std::array<std::uint8_t, 3> kRings{kBlack, kDarkGrey, kLightGrey}; // from the outside in
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const int depth = std::min({x, y, kIconSize - 1 - x, kIconSize - 1 - y});
            if (depth < static_cast<int>(kRings.size()))
                icon.colour[y][x] = kRings[static_cast<std::size_t>(depth)];
            else
                icon.transparent[y][x] = true;
        }
    }
    int left = kTextLeft;
    for (char letter : std::string_view("PELMORA")) {
        const Glyph &g = glyph(letter);
        for (int row = 0; row < static_cast<int>(g.rows.size()); ++row) {
            for (int col = 0; col < static_cast<int>(g.rows[0].size()); ++col) {
                if (g.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] != '#')
                    continue;
                icon.colour[kTextTop + row][left + col] = kRed;
                icon.transparent[kTextTop + row][left + col] = false;
            }
        }
        left += static_cast<int>(g.rows[0].size()) + 1;
    }
    return icon;
}

Bytes makeIcon()
{
    const IconPixels icon = drawIcon();
    constexpr std::uint32_t kHeaderBytes = 40;
    constexpr std::uint32_t kPaletteBytes = 16 * 4;
    constexpr std::uint32_t kXorRowBytes = kIconSize * kIconBits / 8; // already a multiple of four
    constexpr std::uint32_t kAndRowBytes = 4;                         // 32 one-bit pixels
    constexpr std::uint32_t kImageBytes = kIconSize * (kXorRowBytes + kAndRowBytes);
    constexpr std::uint32_t kDirectoryBytes = 6 + 16;

    Bytes out;
    putLe16(out, 0);
    putLe16(out, 1); // an icon, not a cursor
    putLe16(out, 1); // one image
    out.push_back(kIconSize);
    out.push_back(kIconSize);
    out.push_back(16); // colours
    out.push_back(0);
    putLe16(out, 1);         // planes
    putLe16(out, kIconBits); // bits per pixel
    putLe32(out, kHeaderBytes + kPaletteBytes + kImageBytes);
    putLe32(out, kDirectoryBytes);

    putLe32(out, kHeaderBytes);
    putLe32(out, kIconSize);
    putLe32(out, 2 * kIconSize); // colour bitmap and mask stacked
    putLe16(out, 1);
    putLe16(out, kIconBits);
    putLe32(out, 0);
    putLe32(out, kImageBytes);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 16);
    putLe32(out, 0);
    for (const Rgb &c : kIconPalette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = kIconSize - 1; y >= 0; --y) {
        for (int x = 0; x < kIconSize; x += 2)
            out.push_back(static_cast<std::uint8_t>(icon.colour[y][x] << 4 | icon.colour[y][x + 1]));
    }
    for (int y = kIconSize - 1; y >= 0; --y) {
        std::uint32_t mask = 0;
        for (int x = 0; x < kIconSize; ++x)
            mask |= static_cast<std::uint32_t>(icon.transparent[y][x]) << (31 - x);
        putBe32(out, mask); // the leftmost pixel is the top bit of the first byte
    }
    return out;
}

// ---------------------------------------------------------------------------
// pelmora-N.png: the program icon for the desktop's icon theme, drawn afresh at
// each size. 32 px is the program icon itself; at the other sizes the frame
// keeps whole-pixel rings and the name is drawn as smooth strokes through the
// cells of the same five-pixel font, so it stays sharp and round when large.

constexpr std::array<int, 6> kThemeIconSizes{16, 32, 48, 64, 128, 256};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba &o) const = default;
};

class Canvas {
public:
    explicit Canvas(int size) : size_(size), pixels_(static_cast<std::size_t>(size * size)) {}

    int size() const { return size_; }
    const Rgba &at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * size_ + x)]; }

    // Paints colour over the pixel, covering the given share of it.
    void paint(int x, int y, Rgb colour, double coverage)
    {
        Rgba &p = pixels_[static_cast<std::size_t>(y * size_ + x)];
        const double below = p.a / 255.0 * (1.0 - coverage);
        const double alpha = coverage + below;
        if (alpha <= 0.0)
            return;
        const auto mix = [&](std::uint8_t over, std::uint8_t under) {
            return clampByte((over * coverage + under * below) / alpha);
        };
        p = {mix(colour.r, p.r), mix(colour.g, p.g), mix(colour.b, p.b), clampByte(alpha * 255.0)};
    }

private:
    int size_;
    std::vector<Rgba> pixels_;
};

Canvas pixelArtIcon()
{
    const IconPixels icon = drawIcon();
    Canvas canvas(kIconSize);
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x)
            if (!icon.transparent[y][x])
                canvas.paint(x, y, kIconPalette[icon.colour[y][x]], 1.0);
    return canvas;
}

struct Point {
    double x, y;
};

struct Stroke {
    Point from, to;
};

// The strokes of a glyph: its filled cells joined to their right and lower
// neighbours, and diagonally where no corner already joins them; a lone cell
// is a dot. Cell (col, row) has its centre at (col + 0.5, row + 0.5).
std::vector<Stroke> glyphStrokes(const Glyph &g, double left)
{
    const int rows = static_cast<int>(g.rows.size());
    const int cols = static_cast<int>(g.rows[0].size());
    const auto filled = [&](int c, int r) {
        return c >= 0 && c < cols && r >= 0 && r < rows && g.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#';
    };
    const auto centre = [&](int c, int r) { return Point{left + c + 0.5, r + 0.5}; };
    std::vector<Stroke> strokes;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (!filled(c, r))
                continue;
            for (const auto &[dc, dr] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-1, 1}}) {
                const bool diagonal = dc != 0 && dr != 0;
                if (filled(c + dc, r + dr) && !(diagonal && (filled(c + dc, r) || filled(c, r + dr))))
                    strokes.push_back({centre(c, r), centre(c + dc, r + dr)});
            }
            bool alone = true;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    alone &= (dc == 0 && dr == 0) || !filled(c + dc, r + dr);
            if (alone)
                strokes.push_back({centre(c, r), centre(c, r)});
        }
    }
    return strokes;
}

double distanceToStroke(Point p, const Stroke &s)
{
    const double dx = s.to.x - s.from.x;
    const double dy = s.to.y - s.from.y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 == 0.0 ? 0.0 : std::clamp(((p.x - s.from.x) * dx + (p.y - s.from.y) * dy) / length2, 0.0, 1.0);
    return std::hypot(p.x - (s.from.x + t * dx), p.y - (s.from.y + t * dy));
}

Canvas drawnIcon(int size)
{
    Canvas canvas(size);
    const double unit = size / static_cast<double>(kIconSize);
    // The rings stay whole pixels wide, so the frame is sharp at any size.
    const int ring = std::max(1, static_cast<int>(std::lround(unit)));
    constexpr std::array<std::uint8_t, 3> kRings{kBlack, kDarkGrey, kLightGrey};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int depth = std::min({x, y, size - 1 - x, size - 1 - y}) / ring;
            if (depth < static_cast<int>(kRings.size()))
                canvas.paint(x, y, kIconPalette[kRings[static_cast<std::size_t>(depth)]], 1.0);
        }
    }

    // The name spans the light grey ring on both sides, as at 32 px.
    std::vector<Stroke> strokes;
    double left = 0.0;
    for (char letter : std::string_view("PELMORA")) {
        const Glyph &g = glyph(letter);
        const std::vector<Stroke> own = glyphStrokes(g, left);
        strokes.insert(strokes.end(), own.begin(), own.end());
        left += static_cast<double>(g.rows[0].size()) + 1.0;
    }
    const double nameWidth = left - 1.0;
    const double textLeft = 2.0 * ring;
    const double scale = (size - 2.0 * textLeft) / nameWidth; // pixels per font cell
    const double textTop = kTextTop * unit;
    constexpr double kHalfStroke = 0.5; // in font cells
    constexpr int kSamples = 8;         // per pixel and direction
    const Rgb red = kIconPalette[kRed];
    for (int y = static_cast<int>(textTop) - 1; y < std::min(size, static_cast<int>(textTop + 6.0 * scale) + 1); ++y) {
        for (int x = 0; x < size; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point cell{(x + (sx + 0.5) / kSamples - textLeft) / scale, (y + (sy + 0.5) / kSamples - textTop) / scale};
                    const bool covered = std::any_of(strokes.begin(), strokes.end(), [&](const Stroke &s) {
                        return distanceToStroke(cell, s) <= kHalfStroke;
                    });
                    inside += covered ? 1 : 0;
                }
            }
            if (inside > 0)
                canvas.paint(x, y, red, inside / double(kSamples * kSamples));
        }
    }
    return canvas;
}

std::uint32_t crc32(const Bytes &data, std::size_t from)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < data.size(); ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putPngChunk(Bytes &out, std::string_view type, const Bytes &data)
{
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    putText(out, type);
    out.insert(out.end(), data.begin(), data.end());
    putBe32(out, crc32(out, typeAt));
}

// A zlib stream of stored (uncompressed) blocks: no compressor needed, and the
// same bytes on every machine.
Bytes storedZlib(const Bytes &data)
{
    Bytes out{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 0xFFFF);
        out.push_back(at + length == data.size() ? 1 : 0);
        putLe16(out, static_cast<unsigned>(length));
        putLe16(out, static_cast<unsigned>(~length & 0xFFFF));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(out, b << 16 | a);
    return out;
}

// An 8-bit palette PNG with a transparency table: the icon has few colours.
Bytes encodePng(const Canvas &canvas)
{
    std::vector<Rgba> palette;
    const auto indexOf = [&palette](const Rgba &c) {
        const auto found = std::find(palette.begin(), palette.end(), c);
        return static_cast<std::size_t>(found - palette.begin());
    };
    Bytes scanlines;
    for (int y = 0; y < canvas.size(); ++y) {
        scanlines.push_back(0); // no filter
        for (int x = 0; x < canvas.size(); ++x) {
            const Rgba c = canvas.at(x, y).a == 0 ? Rgba{} : canvas.at(x, y);
            std::size_t index = indexOf(c);
            if (index == palette.size())
                palette.push_back(c);
            if (palette.size() > 256)
                throw std::logic_error("the icon has more than 256 colours");
            scanlines.push_back(static_cast<std::uint8_t>(index));
        }
    }
    Bytes header;
    putBe32(header, canvas.size());
    putBe32(header, canvas.size());
    header.insert(header.end(), {8, 3, 0, 0, 0}); // 8-bit palette indices, no interlace
    Bytes colours, alphas;
    for (const Rgba &c : palette) {
        colours.insert(colours.end(), {c.r, c.g, c.b});
        alphas.push_back(c.a);
    }
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putPngChunk(out, "IHDR", header);
    putPngChunk(out, "PLTE", colours);
    putPngChunk(out, "tRNS", alphas);
    putPngChunk(out, "IDAT", storedZlib(scanlines));
    putPngChunk(out, "IEND", {});
    return out;
}

Bytes makeThemeIcon(int size)
{
    return encodePng(size == kIconSize ? pixelArtIcon() : drawnIcon(size));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: make_data <data-dir> <icon-file> <theme-icon-dir>\n";
        return 2;
    }
    try {
        const std::filesystem::path dataDir = argv[1];
        std::filesystem::create_directories(dataDir);
        writeFile(dataDir / "pozadi.bmp", makeBackground());
        writeFile(dataDir / "sirka.bmp", makeMatch());
        writeFile(dataDir / "hudba.mid", makeMusic());
        writeFile(dataDir / "klik.wav", makeClick());
        writeFile(dataDir / "pravidla.dat", makeRules());
        writeFile(argv[2], makeIcon());
        const std::filesystem::path themeDir = argv[3];
        std::filesystem::create_directories(themeDir);
        for (int size : kThemeIconSizes)
            writeFile(themeDir / ("pelmora-" + std::to_string(size) + ".png"), makeThemeIcon(size));
    } catch (const std::exception &e) {
        std::cerr << "make_data: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
