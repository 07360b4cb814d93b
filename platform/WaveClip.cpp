/*
 * Turns the bytes of a WAVE file into an SDL_mixer chunk of 16-bit stereo samples at the asked
 * rate. The file's own chunks are checked before SDL allocates by their declared sizes; then SDL
 * decodes, the length is limited, and the samples are converted in a buffer that ends up inside
 * the result. Problems are thrown as a Failure, and on success the caller owns the returned chunk.
 */
#include "WaveClip.h"

#include "AudioOutput.h"
#include "Failure.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr std::size_t RiffHeaderSize = 12;
constexpr std::size_t ChunkHeaderSize = 8;
constexpr std::size_t FormatSize = 16;

// Four bytes must lie at that place. The bytes 44 AC 00 00 give 0x44 + 0xAC * 256 = 44100.
std::uint32_t littleEndian32(std::span<const unsigned char> bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16
           | std::uint32_t{bytes[at + 3]} << 24;
}

// What SDL would take on trust: a data chunk larger than the file makes it
// allocate the declared size first, and a rate far from ours makes the
// conversion huge.
void checkChunks(std::span<const unsigned char> bytes, const std::string &fileName)
{
    if (bytes.size() < RiffHeaderSize || std::memcmp(bytes.data(), "RIFF", 4) != 0
        || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw Failure("MediaError", "Not a RIFF/WAVE file " + fileName);
    bool data = false;
    for (std::size_t at = RiffHeaderSize; bytes.size() - at >= ChunkHeaderSize;) {
        const std::uint32_t size = littleEndian32(bytes, at + 4);
        const std::size_t body = at + ChunkHeaderSize;
        const std::size_t held = bytes.size() - body;
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (size > held)
                throw Failure("MediaError", "The data chunk of " + fileName + " declares " + std::to_string(size)
                                                + " bytes, the file holds " + std::to_string(held));
            data = true;
        }
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= FormatSize && held >= FormatSize) {
            // The rate stands 4 bytes into the body, after a two-byte format tag and a two-byte
            // channel count.
            const std::uint32_t rate = littleEndian32(bytes, body + 4);
            if (rate < WaveMinRate || rate > WaveMaxRate)
                throw Failure("MediaError", fileName + " has a sample rate of " + std::to_string(rate) + " Hz; "
                                                + std::to_string(WaveMinRate) + " to "
                                                + std::to_string(WaveMaxRate) + " Hz are played");
        }
        // A cut-off chunk of another kind ends the walk without an error of its own; the file then
        // passes here only if a data chunk came before it.
        if (size > held)
            break;
        at = body + size + (size & 1); // chunks are padded to an even length
    }
    if (!data)
        throw Failure("MediaError", "No data chunk in " + fileName);
}

struct SdlDeleter {
    void operator()(Uint8 *buffer) const { SDL_free(buffer); }
};
using SdlBuffer = std::unique_ptr<Uint8, SdlDeleter>;

} // namespace

Mix_Chunk *decodeWave(std::span<const unsigned char> bytes, const std::string &fileName, int rate)
{
    checkChunks(bytes, fileName);
    // By default SDL plays what is left of a cut-off file.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");
    SDL_AudioSpec spec{};
    Uint8 *decoded = nullptr;
    Uint32 length = 0;
    SDL_ClearError();
    if (SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &spec, &decoded,
                       &length)
        == nullptr)
        throw Failure("MediaError", sdlErrorText());
    const SdlBuffer source(decoded);
    // A frame takes the sample size times the channels: 176400 bytes of 16-bit stereo at 44100 Hz
    // last 176400 / 4 / 44100 = 1 second. Tested before the conversion allocates its own buffer.
    const double seconds = double(length) / (SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels) / spec.freq;
    if (seconds > WaveMaxSeconds)
        throw Failure("MediaError", fileName + " lasts " + std::to_string(static_cast<int>(seconds))
                                        + " s; a click may last " + std::to_string(static_cast<int>(WaveMaxSeconds))
                                        + " s at most");

    SDL_AudioCVT conversion;
    if (SDL_BuildAudioCVT(&conversion, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2, rate) < 0)
        throw Failure("MediaError", sdlErrorText());
    // SDL converts in place, and between its steps the samples can take up to len_mult times their
    // first size, so the buffer must be that large even where the result is smaller.
    SdlBuffer converted(static_cast<Uint8 *>(SDL_malloc(std::size_t(length) * conversion.len_mult)));
    if (!converted)
        throw Failure("MediaError", "Out of memory for " + fileName);
    std::memcpy(converted.get(), source.get(), length);
    conversion.buf = converted.get();
    conversion.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&conversion) < 0)
        throw Failure("MediaError", sdlErrorText());

    // The chunk is SDL_mixer's own struct; Mix_FreeChunk frees both parts.
    auto *chunk = static_cast<Mix_Chunk *>(SDL_malloc(sizeof(Mix_Chunk)));
    // Until release() below, converted still owns the samples, so this throw frees them.
    if (chunk == nullptr)
        throw Failure("MediaError", "Out of memory for " + fileName);
    // Tells Mix_FreeChunk that abuf is its to free.
    chunk->allocated = 1;
    chunk->abuf = converted.release();
    chunk->alen = static_cast<Uint32>(conversion.len_cvt);
    chunk->volume = MIX_MAX_VOLUME;
    return chunk;
}

} // namespace platform
