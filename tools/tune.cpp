/*
 * Parses the tune's text file into a Tune, checking values as it goes. readTune() looks at the
 * first word of each line and passes the rest to a parser for that kind; these lean on number()
 * and noteNumber(), which stop with the line's position when a value is out of range. Chords are
 * gathered in a list as they appear, so a chord must be defined above the bars that name it. What
 * comes out has at least one bar, each exactly filled, and all four instruments.
 */
#include "tune.h"

#include "sources.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>

namespace makedata {

namespace {

// The whole text has to be the number: "12x" stops short of the end and fails, as do an empty text
// and a value too large for int. A leading minus is taken, a leading plus is not.
int number(const SourceLine &line, std::string_view text, int lowest, int highest)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        line.fail("expected a number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not "
                  + std::string(text));
    return value;
}

// "C4" is MIDI note 60; takes sharps (#) and flats (b).
int noteNumber(const SourceLine &line, std::string_view name)
{
    static constexpr std::string_view kLetters = "CDEFGAB";
    static constexpr std::array<int, 7> kSemitones{0, 2, 4, 5, 7, 9, 11};
    const auto letter = name.empty() ? std::string_view::npos : kLetters.find(name[0]);
    if (letter == std::string_view::npos)
        line.fail("not a note: " + std::string(name));
    // "Bb3" starts at 11, the flat makes it 10, and octave 3 adds 12 * 4 = 48, giving 58. The
    // octave index moves on only when a sharp or flat was read.
    int pitch = kSemitones[letter];
    std::size_t octave = 1;
    if (name.size() > 1 && (name[1] == '#' || name[1] == 'b'))
        pitch += name[octave++] == '#' ? 1 : -1;
    pitch += 12 * (number(line, name.substr(octave), -1, 9) + 1);
    // The octave range alone is not enough: "G9" is 127 and passes, while "G#9" would be 128 and
    // "Cb-1" would be -1.
    if (pitch < 0 || pitch > 127)
        line.fail("no MIDI note: " + std::string(name));
    return pitch;
}

// count includes the keyword itself, so the message names one less.
void expectWords(const SourceLine &line, std::size_t count)
{
    if (line.words.size() != count)
        line.fail("'" + line.words[0] + "' takes " + std::to_string(count - 1) + " values");
}

Instrument instrument(const SourceLine &line)
{
    expectWords(line, 7);
    const auto &w = line.words;
    return {w[2], number(line, w[3], 0, 15), number(line, w[4], 0, 127), number(line, w[5], 0, 127),
            number(line, w[6], 0, 127)};
}

Chord chord(const SourceLine &line)
{
    expectWords(line, 7);
    const auto &w = line.words;
    return {w[1], noteNumber(line, w[2]), noteNumber(line, w[3]),
            {noteNumber(line, w[4]), noteNumber(line, w[5]), noteNumber(line, w[6])}};
}

// "bar D5:2 B4:1 r:1 ...": note or rest, then its length in eighths.
Bar bar(const SourceLine &line, const std::vector<Chord> &chords)
{
    const auto &w = line.words;
    if (w.size() < 3)
        line.fail("a bar needs a chord and its melody");
    // The first match wins, so a second chord of the same name is never used.
    const auto found = std::ranges::find(chords, w[1], &Chord::name);
    if (found == chords.end())
        line.fail("unknown chord " + w[1]);
    Bar parsed{*found, {}};
    int filled = 0;
    for (auto step = w.begin() + 2; step != w.end(); ++step) {
        const std::string_view token = *step;
        const auto colon = token.find(':');
        if (colon == std::string_view::npos)
            line.fail("a note needs its length: " + *step);
        const std::string_view note = token.substr(0, colon);
        const int eighths = number(line, token.substr(colon + 1), 1, EighthsPerBar);
        parsed.melody.push_back({note == "r" ? Step::Rest : noteNumber(line, note), eighths});
        filled += eighths;
    }
    // Melody notes are placed one after another from the start of their bar, so a bar that is too
    // long would run into the next one.
    if (filled != EighthsPerBar)
        line.fail("the melody fills " + std::to_string(filled) + " eighths of the bar's "
                  + std::to_string(EighthsPerBar));
    return parsed;
}

} // namespace

Tune readTune(std::string_view name)
{
    Tune tune;
    // Points into tune, so an instrument line can be stored straight in its part; a repeated line
    // replaces the earlier one.
    const std::map<std::string, Instrument *, std::less<>> parts{
        {"melody", &tune.melody}, {"chords", &tune.chords}, {"bass", &tune.bass}, {"drums", &tune.drums}};
    std::set<std::string, std::less<>> played;
    std::vector<Chord> chords;
    for (const SourceLine &line : readSourceLines(name)) {
        const std::string &keyword = line.words[0];
        if (keyword == "title") {
            expectWords(line, 2);
            tune.title = line.words[1];
        } else if (keyword == "key") {
            expectWords(line, 3);
            tune.sharps = number(line, line.words[1], -7, 7);
            if (line.words[2] != "major" && line.words[2] != "minor")
                line.fail("a key is major or minor");
            tune.minor = line.words[2] == "minor";
        } else if (keyword == "instrument") {
            // With no part named, the empty string matches nothing and the line fails here.
            const auto part = parts.find(line.words.size() > 1 ? line.words[1] : "");
            if (part == parts.end())
                line.fail("the parts are melody, chords, bass and drums");
            *part->second = instrument(line);
            played.insert(part->first);
        } else if (keyword == "chord") {
            chords.push_back(chord(line));
        } else if (keyword == "tempo") {
            expectWords(line, 4);
            // The lowest tempo is 4 because its 15000000 microseconds a quarter still fit the
            // three bytes of a MIDI tempo event; 3 would need 20000000, above the limit of
            // 16777215.
            tune.tempo.push_back({number(line, line.words[1], 0, 9999), number(line, line.words[2], 0, EighthsPerBar - 1),
                                  number(line, line.words[3], 4, 500)});
        } else if (keyword == "bar") {
            tune.bars.push_back(bar(line, chords));
        } else {
            line.fail("unknown keyword " + keyword);
        }
    }
    // played is a set, so naming one part twice does not make up for another left out. The
    // builders in midi.cpp subtract 1 from the number of bars and rely on it not being 0.
    if (tune.bars.empty() || played.size() != parts.size())
        throw std::runtime_error(std::string(name) + ": the tune needs its bars and an instrument for every part");
    return tune;
}

} // namespace makedata
