// The bytes of a generated file, and the writers of its numbers and tags.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace makedata {

using Bytes = std::vector<std::uint8_t>;

void putLe16(Bytes &out, unsigned value);
void putLe32(Bytes &out, std::uint32_t value);
void putBe16(Bytes &out, unsigned value);
void putBe32(Bytes &out, std::uint32_t value);
void putText(Bytes &out, std::string_view text);

// Replaces the file; throws std::runtime_error when it cannot be written.
void writeFile(const std::filesystem::path &path, const Bytes &data);

} // namespace makedata
