/*
 * Synthesises a short click from decaying noise and two decaying sine tones, then packs it into a
 * WAV byte buffer. clickSamples does the sound in floating point, scaled to a fixed peak, and
 * makeClick writes the header and converts each sample to 16 bits.
 */
#include "wave.h"

#include "noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace makedata {

namespace {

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
        // Must follow the filter line: updated any earlier, white - previous would be zero.
        previous = white;
        const double noise = lowPassed * std::exp(-t / kNoiseDecay);
        const double tone = std::sin(2.0 * std::numbers::pi * kToneHz * t) * std::exp(-t / kToneDecay);
        const double body = std::sin(2.0 * std::numbers::pi * kBodyHz * t) * std::exp(-t / kBodyDecay);
        // Starts at 0 and reaches 1 after about 22 samples, so the click begins from silence.
        const double fadeIn = std::min(1.0, t / kFadeIn);
        const double fadeOut = std::min(1.0, (kClickSeconds - t) / kFadeOut);
        samples[static_cast<std::size_t>(i)] = (1.2 * noise + 0.6 * tone + 0.3 * body) * fadeIn * fadeOut;
    }
    // The projection compares magnitudes but max returns the signed sample, so abs is needed again
    // below to keep the polarity.
    const double peak = std::ranges::max(samples, {}, [](double s) { return std::abs(s); });
    for (double &s : samples)
        s *= kPeak / std::abs(peak);
    return samples;
}

} // namespace

Bytes makeClick()
{
    const std::vector<double> samples = clickSamples();
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    Bytes out;
    putText(out, "RIFF");
    // Counts what follows this field: "WAVE", the fmt header and body, the data header and the
    // samples. The whole file is 8 bytes longer.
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
    // A peak of 0.5 gives at most 16384 either way, which fits int16_t. The second cast keeps the
    // bit pattern, so -1 is written as 0xFFFF.
    for (double s : samples)
        putLe16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0))));
    return out;
}

} // namespace makedata
