/*
 * Decides from a WAV file's chunk headers and fmt chunk alone whether the click may be decoded;
 * the samples are not looked at. checkWaveFile walks the chunks, keeps the first fmt chunk as a
 * Format and the first data chunk's size, and throws at the first rule broken. Rate, format and
 * length are then checked in that order, because seconds divides by the rate, the block alignment
 * and, for ADPCM, the channel count, which the earlier checks have shown to be nonzero.
 */
#include "WaveFile.h"

#include "Failure.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace sound {

using platform::Failure;

namespace {

constexpr std::size_t RiffHeaderSize = 12;
constexpr std::size_t ChunkHeaderSize = 8;
constexpr std::size_t FormatSize = 16;
// The 16 basic bytes, a 2-byte extension size and a 22-byte extension.
constexpr std::size_t ExtensibleFormatSize = 40;
constexpr unsigned MaxChannels = 8;

// Codes as the fmt chunk stores them. Extensible is only a wrapper: where readFormat finds no
// sub-format to replace it, formatProblem refuses it as encoding 65534.
enum Encoding : std::uint16_t {
    Pcm = 0x0001,
    MsAdpcm = 0x0002,
    IeeeFloat = 0x0003,
    ALaw = 0x0006,
    MuLaw = 0x0007,
    ImaAdpcm = 0x0011,
    Extensible = 0xFFFE,
};

// Works from the highest byte down: 44 AC 00 00 gives 0xAC44, 44100. The caller must see to it
// that the bytes are there and that `size` is at most 4.
std::uint32_t littleEndian(std::span<const unsigned char> bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

struct Format {
    std::uint16_t encoding;
    unsigned channels;
    std::uint32_t rate;
    unsigned blockAlign;
    unsigned bits;
    unsigned samplesPerBlock; // ADPCM only; 0 where the header does not say
};

// Needs at least FormatSize bytes, which checkWaveFile ensures. The extension's declared size may
// exceed the chunk, so each read past the basic fields tests the chunk's real size too.
Format readFormat(std::span<const unsigned char> chunk)
{
    Format format{static_cast<std::uint16_t>(littleEndian(chunk, 0, 2)), littleEndian(chunk, 2, 2),
                  littleEndian(chunk, 4, 4), littleEndian(chunk, 12, 2), littleEndian(chunk, 14, 2), 0};
    const std::size_t extension = chunk.size() >= FormatSize + 2 ? littleEndian(chunk, 16, 2) : 0;
    if (format.encoding == Extensible && extension >= 22 && chunk.size() >= ExtensibleFormatSize)
        format.encoding = static_cast<std::uint16_t>(littleEndian(chunk, 24, 2)); // the sub-format's code
    if (extension >= 2 && chunk.size() >= FormatSize + 4)
        format.samplesPerBlock = littleEndian(chunk, 18, 2);
    return format;
}

// Meant for the two ADPCM encodings only: any other would get the IMA figure.
unsigned adpcmHeaderBytes(const Format &format)
{
    return (format.encoding == MsAdpcm ? 7 : 4) * format.channels;
}

// Why SDL would not decode this format, if it would not.
std::optional<std::string> formatProblem(const Format &format)
{
    if (format.channels == 0 || format.channels > MaxChannels)
        return std::to_string(format.channels) + " channels (1 to 8 are played)";
    switch (format.encoding) {
    case Pcm:
        if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)
            return std::to_string(format.bits) + "-bit PCM";
        break;
    case IeeeFloat:
        if (format.bits != 32)
            return std::to_string(format.bits) + "-bit floating point";
        break;
    case ALaw:
    case MuLaw:
        if (format.bits != 8)
            return std::to_string(format.bits) + "-bit A-law or mu-law";
        break;
    case MsAdpcm:
    case ImaAdpcm:
        if (format.bits != 4)
            return std::to_string(format.bits) + "-bit ADPCM";
        // A block needs at least one byte after its header, or the unsigned subtraction in seconds
        // could wrap. Stereo MS ADPCM has 14 header bytes, so 15 is the least that passes.
        if (format.blockAlign <= adpcmHeaderBytes(format))
            return "an ADPCM block alignment of " + std::to_string(format.blockAlign);
        // Returns here because the test below would compute 4 / 8 = 0 bytes a sample and so check
        // nothing.
        return std::nullopt;
    default:
        return "encoding " + std::to_string(format.encoding);
    }
    // 16-bit stereo needs 4 bytes a frame; a larger alignment passes.
    if (format.blockAlign < format.channels * (format.bits / 8))
        return "a block alignment of " + std::to_string(format.blockAlign);
    return std::nullopt;
}

double seconds(const Format &format, std::uint32_t dataSize)
{
    double frames = double(dataSize) / format.blockAlign;
    if (format.encoding == MsAdpcm || format.encoding == ImaAdpcm) {
        // After its header, a block holds two samples a byte; the header itself
        // holds two samples (MS) or one (IMA) per channel.
        const unsigned inHeader = format.encoding == MsAdpcm ? 2 : 1;
        // For mono IMA ADPCM with 256-byte blocks and no count in the header: (256 - 4) * 2 / 1 +
        // 1 = 505 samples.
        const unsigned perBlock
            = format.samplesPerBlock != 0
                  ? format.samplesPerBlock
                  : (format.blockAlign - adpcmHeaderBytes(format)) * 2 / format.channels + inHeader;
        frames *= perBlock;
    }
    return frames / format.rate;
}

// Seconds in as few digits as show that they exceed `limit`: 5.00002 s is no
// "5 s".
std::string secondsText(double length, double limit)
{
    char text[32];
    std::string shown;
    // Expects a length above the limit. Then the loop finds a text by 17 digits at the latest, as
    // these reproduce a double exactly. With limit 5, 5.00002 reads back as 5 up to five digits
    // and is shown with six.
    for (int digits = 1; digits <= 17; ++digits) {
        char *end = std::to_chars(text, text + sizeof text, length, std::chars_format::general, digits).ptr;
        shown.assign(text, end);
        double read = 0;
        std::from_chars(text, end, read);
        if (read > limit)
            break;
    }
    return shown;
}

} // namespace

void checkWaveFile(std::span<const unsigned char> bytes, const std::string &fileName)
{
    if (bytes.size() < RiffHeaderSize || std::memcmp(bytes.data(), "RIFF", 4) != 0
        || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw Failure("MediaError", "Not a RIFF/WAVE file " + fileName);
    std::optional<Format> format;
    std::optional<std::uint32_t> dataSize;
    // A pad byte may be missing after the last chunk: `at` can pass the end by one.
    for (std::size_t at = RiffHeaderSize; at <= bytes.size() && bytes.size() - at >= ChunkHeaderSize;) {
        const std::uint32_t size = littleEndian(bytes, at + 4, 4);
        const std::size_t body = at + ChunkHeaderSize;
        const std::size_t held = bytes.size() - body;
        const bool isFormat = std::memcmp(bytes.data() + at, "fmt ", 4) == 0;
        const bool isData = std::memcmp(bytes.data() + at, "data", 4) == 0;
        // SDL would allocate what the chunk declares before reading it.
        if ((isFormat || isData) && size > held)
            throw Failure("MediaError", "The " + std::string(isData ? "data" : "fmt") + " chunk of " + fileName
                                            + " declares " + std::to_string(size) + " bytes, the file holds "
                                            + std::to_string(held));
        if (size > held)
            break; // a cut-off chunk of another kind ends the file
        // A later fmt or data chunk is ignored, though its size must still fit the file.
        if (isFormat && !format) {
            if (size < FormatSize)
                throw Failure("MediaError", "The fmt chunk of " + fileName + " is too short");
            format = readFormat(bytes.subspan(body, size));
        }
        if (isData && !dataSize)
            dataSize = size;
        at = body + size + (size & 1); // chunks are padded to an even length
    }
    // Tested after the walk, so the two chunks may come in either order.
    if (!format)
        throw Failure("MediaError", "No fmt chunk in " + fileName);
    if (!dataSize)
        throw Failure("MediaError", "No data chunk in " + fileName);
    if (format->rate < WaveMinRate || format->rate > WaveMaxRate)
        throw Failure("MediaError", fileName + " has a sample rate of " + std::to_string(format->rate) + " Hz; "
                                        + std::to_string(WaveMinRate) + " to " + std::to_string(WaveMaxRate)
                                        + " Hz are played");
    if (const auto problem = formatProblem(*format))
        throw Failure("MediaError", "Unsupported WAV format in " + fileName + ": " + *problem);
    const double length = seconds(*format, *dataSize);
    // Exactly 5 s passes: 882000 bytes of 16-bit stereo at 44100 Hz do, one 4-byte frame more does
    // not.
    if (length > WaveMaxSeconds)
        throw Failure("MediaError", fileName + " lasts " + secondsText(length, WaveMaxSeconds)
                                        + " s; a click may last " + std::to_string(static_cast<int>(WaveMaxSeconds))
                                        + " s at most");
}

} // namespace sound
