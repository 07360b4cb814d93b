/*
 * Appends integers of either byte order and raw text to a growing buffer, and writes a finished
 * buffer to disk. The 32-bit writers split the value into halves, low half first for
 * little-endian, and leave the bytes to the 16-bit ones.
 */
#include "bytes.h"

#include <fstream>
#include <stdexcept>

namespace makedata {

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
    // Tested after close, which flushes, so a failed open, write or flush all end here.
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace makedata
