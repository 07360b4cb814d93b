// Small sound files for the sound tests, written out in the test itself: MIDI
// songs of a few notes and WAV tones, and how long each sounds.
#pragma once

#include <QByteArray>
#include <QScopeGuard>
#include <QtEndian>
#include <QtGlobal>

#include <cmath>
#include <numbers>

namespace fixtures {

constexpr int loudLevel = 500; // of 32767: FluidSynth's fading tail falls below it within ~0.2 s
struct Bounds {
    double shortest;
    double longest;
    bool contains(double seconds) const { return seconds >= shortest && seconds <= longest; }
};
// The music fixture has one second of notes; the last one fades for about
// 0.15 s above the loud level.
constexpr Bounds musicSeconds{0.95, 1.4};
// The click fixture is a tone of 0.3 s.
constexpr double clickToneSeconds = 0.3;
constexpr Bounds clickSeconds{clickToneSeconds - 0.02, clickToneSeconds + 0.02};
inline QByteArray bigEndian(quint32 value, int size)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes.right(size);
}

inline QByteArray littleEndian(quint32 value, int size)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes.left(size);
}

QByteArray chunk(const char *id, const QByteArray &payload, auto lengthOf)
{
    return QByteArray(id, 4) + lengthOf(quint32(payload.size()), 4) + payload;
}

inline QByteArray midiChunk(const char *id, const QByteArray &payload)
{
    return chunk(id, payload, bigEndian);
}

inline QByteArray midiHeader(quint16 format, quint16 tracks, quint16 division = 480)
{
    return midiChunk("MThd", bigEndian(format, 2) + bigEndian(tracks, 2) + bigEndian(division, 2));
}

inline QByteArray endOfTrack()
{
    return QByteArray("\x00\xff\x2f\x00", 4);
}

// Four notes of `ticks` each (an eighth at 480 ticks a quarter and the default
// tempo, so one second in all), then `restTicks` of silence before the end.
inline QByteArray noteTrack(quint32 ticks = 240, bool runningStatus = false, const QByteArray &rest = QByteArray(1, '\0'))
{
    const QByteArray delta = ticks < 128 ? QByteArray(1, char(ticks))
                                         : QByteArray(1, char(0x80 | ticks >> 7)) + char(ticks & 0x7f);
    QByteArray events;
    for (const char key : {60, 64, 67, 72}) {
        events += QByteArray("\x00\x90", 2) + key + char(100);
        // A note-on of velocity 0 ends a note; with running status it needs no status byte.
        events += delta + (runningStatus ? QByteArray() : QByteArray("\x90", 1)) + key + '\0';
    }
    events += rest + QByteArray("\xff\x2f\x00", 3);
    return midiChunk("MTrk", events);
}

inline QByteArray midiFile()
{
    return midiHeader(0, 1) + noteTrack();
}

// A track of the given events only.
inline QByteArray eventTrack(const QByteArray &events)
{
    return midiChunk("MTrk", events + endOfTrack());
}

// An organ, which sounds as long as its keys are held, for `seconds`, a key a second.
inline QByteArray organTune(int seconds)
{
    QByteArray events("\x00\xc0\x13", 3);
    const char keys[] = {60, 64, 67, 72, 67, 64, 60, 55};
    for (int i = 0; i < seconds; ++i)
        events += QByteArray(1, '\0') + '\x90' + keys[i % 8] + char(100) + "\x87\x40" + '\x90' + keys[i % 8] + '\0';
    return midiHeader(0, 1) + eventTrack(events);
}
// How long it sounds above the loud level: its keys, and a short release.
constexpr Bounds organSeconds(int seconds)
{
    return {seconds - 0.05, seconds + 0.3};
}

// A PCM WAV file of the given samples.
inline QByteArray pcmWave(int rate, int channels, int bits, const QByteArray &samples)
{
    const int frameBytes = channels * bits / 8;
    const QByteArray format = littleEndian(1, 2) + littleEndian(channels, 2) + littleEndian(rate, 4)
                              + littleEndian(rate * frameBytes, 4) + littleEndian(frameBytes, 2)
                              + littleEndian(bits, 2);
    return chunk("RIFF", "WAVE" + chunk("fmt ", format, littleEndian) + chunk("data", samples, littleEndian),
                 littleEndian);
}

// A 440 Hz tone of `seconds`, mono, 16 bits.
inline QByteArray waveFile(int rate = 22050, double seconds = clickToneSeconds)
{
    QByteArray samples;
    for (int i = 0; i < int(rate * seconds); ++i)
        samples += littleEndian(quint16(qint16(12000 * std::sin(2 * std::numbers::pi * 440 * i / rate))), 2);
    return pcmWave(rate, 1, 16, samples);
}

// Sets an environment variable for one test.
inline auto withEnvironment(const char *name, const QByteArray &value)
{
    const bool had = qEnvironmentVariableIsSet(name);
    const QByteArray before = qgetenv(name);
    qputenv(name, value);
    return qScopeGuard([=] { had ? qputenv(name, before) : qunsetenv(name); });
}

} // namespace fixtures
