/*
 * Walks a MIDI file's chunks from the header to the last announced track and returns the first
 * problem found as text. The small readers do no bounds checks, so midiLayoutProblem compares
 * sizes before it calls them. The events inside a track are not looked at.
 */
#include "MidiCheck.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t chunkHeaderSize = 8; // four-letter id, 32-bit big-endian length
constexpr std::uint32_t minimumHeaderLength = 6;

std::uint32_t bigEndian32(std::span<const unsigned char> bytes, std::size_t at)
{
    // Widened before the shift, since a byte of 0x80 or more moved up by 24 would overflow a
    // signed int.
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16
           | std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

std::uint16_t bigEndian16(std::span<const unsigned char> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

bool hasChunkId(std::span<const unsigned char> bytes, std::size_t at, const char *id)
{
    return std::memcmp(bytes.data() + at, id, 4) == 0;
}

} // namespace

std::optional<std::string> midiLayoutProblem(std::span<const unsigned char> bytes)
{
    if (bytes.size() < chunkHeaderSize || !hasChunkId(bytes, 0, "MThd"))
        return "no MThd header";
    const std::uint32_t headerLength = bigEndian32(bytes, 4);
    if (headerLength < minimumHeaderLength)
        return "the MThd header is " + std::to_string(headerLength) + " bytes long, at least 6 are needed";
    // Past this check at least 14 bytes exist, so the fields at 8, 10 and 12 can be read.
    if (bytes.size() - chunkHeaderSize < headerLength)
        return "the MThd header is cut short";

    const std::uint16_t format = bigEndian16(bytes, 8);
    const std::uint16_t tracks = bigEndian16(bytes, 10);
    const std::uint16_t division = bigEndian16(bytes, 12);
    if (format > 2)
        return "unknown MIDI format " + std::to_string(format);
    if (tracks == 0)
        return "the header announces no tracks";
    if (format == 0 && tracks != 1)
        return "format 0 needs exactly one track, the header announces " + std::to_string(tracks);
    if (division == 0)
        return "the time division is zero";

    // Chunks of other types may sit between the tracks; readers skip them.
    std::size_t at = chunkHeaderSize + headerLength;
    // The checks keep `at` within the file, so the subtractions cannot wrap. Each round advances
    // by 8 bytes or more, so the loop ends even without tracks. After a 6-byte header the first
    // chunk is at 14; if its length is 20, the next is at 42.
    for (unsigned found = 0; found < tracks;) {
        const std::string track = "track " + std::to_string(found + 1) + " of " + std::to_string(tracks);
        if (bytes.size() - at < chunkHeaderSize)
            return track + " is missing";
        const std::uint32_t length = bigEndian32(bytes, at + 4);
        if (bytes.size() - at - chunkHeaderSize < length)
            return "the chunk at byte " + std::to_string(at) + " (where " + track + " should be) is cut short";
        if (hasChunkId(bytes, at, "MTrk"))
            ++found;
        at += chunkHeaderSize + length;
    }
    return std::nullopt;
}

} // namespace platform
