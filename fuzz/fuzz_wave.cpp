// Hostile WAV files, read the way the click's player reads them: every input is
// refused at open with a reason, or SDL decodes it into at most a few seconds
// of the output's frames (or into nothing, and the click is silent).
#include "Failure.h"
#include "SoundModule.h"
#include "WaveFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const unsigned char> bytes(data, size);
    try {
        sound::checkWaveFile(bytes, "soubory/klik.wav");
    } catch (const platform::Failure &failure) {
        if (failure.kind() != "MediaError" || *failure.what() == '\0')
            std::abort();
        return 0;
    }
    const std::vector<std::int16_t> samples = pelmoraSoundModule()->decodeWave(bytes, sound::OutputRate);
    // A little over the longest click: SDL's rate conversion may round up.
    const double longest = (sound::WaveMaxSeconds + 0.1) * sound::OutputRate * 2;
    if (samples.size() % 2 != 0 || double(samples.size()) > longest)
        std::abort();
    return 0;
}
