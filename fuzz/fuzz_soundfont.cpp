// Hostile soundfonts, cut down as the synthesiser cuts the one it loads: an
// input gets no part, or a part that reads back whole, whose RIFF size fits,
// and which, cut again for the same presets, gives the same preset data.
#include "SoundFontPart.h"

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::bitset<128> keys(int first, int last)
{
    std::bitset<128> keys;
    for (int key = first; key <= last; ++key)
        keys.set(static_cast<std::size_t>(key));
    return keys;
}

// Some presets with every key, some with a few, so that zones are dropped too.
const std::vector<sound::MidiPreset> Presets{
    {0, 0, keys(0, 127)}, {128, 0, keys(35, 38)}, {0, 24, keys(48, 72)}, {0, 32, keys(0, 127)}, {0, 73, keys(60, 60)}};

// A file in memory holding the bytes, open until the end of the run.
class MemoryFile {
public:
    MemoryFile(const void *bytes, std::size_t size) : descriptor_(memfd_create("soundfont", MFD_CLOEXEC))
    {
        if (descriptor_ < 0 || write(descriptor_, bytes, size) != static_cast<ssize_t>(size))
            std::abort();
    }
    ~MemoryFile() { close(descriptor_); }
    int descriptor() const { return descriptor_; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

private:
    int descriptor_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const MemoryFile file(data, size);
    const auto part = sound::soundFontPart(file.path(), Presets);
    if (!part)
        return 0;
    std::string bytes(part->size(), '\0');
    if (!part->read(file.descriptor(), 0, bytes.data(), bytes.size())
        || part->read(file.descriptor(), 1, bytes.data(), bytes.size()))
        std::abort();
    std::uint32_t riffSize = 0;
    std::memcpy(&riffSize, bytes.data() + 4, sizeof riffSize); // little-endian, as this machine
    if (riffSize != bytes.size() - 8)
        std::abort();
    const MemoryFile cut(bytes.data(), bytes.size());
    const auto again = sound::soundFontPart(cut.path(), Presets);
    if (!again || again->presetData != part->presetData)
        std::abort();
    return 0;
}
