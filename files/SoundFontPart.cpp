#include "SoundFontPart.h"

#include "DataFile.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace sound {

namespace {

// Far above the preset data of any General MIDI soundfont (FluidR3's: 0.2 MB).
constexpr std::uint64_t MaxPresetDataBytes = 64 * 1024 * 1024;

// The generator that limits a zone to a range of keys; FluidSynth heeds it
// only as the zone's first. Then those that refer to an instrument (in a
// preset's zone) and to a sample (in an instrument's zone).
constexpr std::uint16_t KeyRangeGenerator = 43;
constexpr std::uint16_t InstrumentGenerator = 41;
constexpr std::uint16_t SampleGenerator = 53;
// Sample types whose link names the other channel of a stereo pair.
constexpr std::uint16_t RightSample = 2, LeftSample = 4, LinkedSample = 8;

std::uint16_t word(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t dword(std::string_view bytes, std::size_t at)
{
    return word(bytes, at) | std::uint32_t(word(bytes, at + 2)) << 16;
}

void putWord(std::string &bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

void putDword(std::string &bytes, std::size_t at, std::uint32_t value)
{
    putWord(bytes, at, value & 0xFFFF);
    putWord(bytes, at + 2, value >> 16);
}

// One sub-chunk of the preset data: records of one size, the last a terminal one.
struct Table {
    std::string_view bytes;
    std::size_t recordSize = 0;

    std::size_t count() const { return bytes.size() / recordSize; }
    std::string_view record(std::size_t index) const { return bytes.substr(index * recordSize, recordSize); }
    std::uint16_t field(std::size_t index, std::size_t at) const { return word(bytes, index * recordSize + at); }
};

// What is kept of a table, in the new order.
struct Kept {
    std::string bytes;
    std::size_t count = 0;

    void add(std::string_view record)
    {
        bytes += record;
        ++count;
    }
};

using Keys = std::bitset<128>;

// The originals that the kept zones refer to, numbered in the order first met,
// and the keys that reach each through those zones.
struct References {
    std::vector<std::size_t> originals;
    std::vector<Keys> keys;
    std::map<std::size_t, std::size_t> renumbered;

    std::size_t number(std::size_t original, const Keys &reaching)
    {
        const auto [at, added] = renumbered.try_emplace(original, originals.size());
        if (added) {
            originals.push_back(original);
            keys.emplace_back();
        }
        keys[at->second] |= reaching;
        return at->second;
    }
};

// The keys of a zone whose first generator is `first`.
Keys zoneKeys(std::string_view first)
{
    Keys keys;
    if (word(first, 0) != KeyRangeGenerator)
        return keys.set();
    const std::uint16_t range = word(first, 2);
    for (int key = range & 0xFF; key <= std::min(range >> 8, 127); ++key)
        keys.set(static_cast<std::size_t>(key));
    return keys;
}

// Presets and instruments are alike: a header names its first zone ("bag"),
// a zone its first generator and modulator, each up to where the next begins.
struct Layer {
    Table headers;
    std::size_t bagField; // where a header keeps its first zone
    Table bags, modulators, generators;
    std::uint16_t referenceGenerator;
    std::size_t referencesCount; // of the layer below, without its terminal record
};

// A zone's record: where its generators and its modulators begin.
std::string zoneRecord(std::size_t firstGenerator, std::size_t firstModulator)
{
    std::string zone(4, '\0');
    putWord(zone, 0, static_cast<std::uint32_t>(firstGenerator));
    putWord(zone, 2, static_cast<std::uint32_t>(firstModulator));
    return zone;
}

// Copies the given headers into `kept` (headers, bags, modulators,
// generators) with those of their zones that one of the header's keys
// reaches, renumbering what the generators refer to. False where an index
// points outside its table.
bool copyZones(const Layer &layer, const std::vector<std::size_t> &headers, const std::vector<Keys> &keys,
               std::array<Kept, 4> &kept, References &references)
{
    auto &[keptHeaders, keptBags, keptModulators, keptGenerators] = kept;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::size_t header = headers[i];
        const std::size_t firstBag = layer.headers.field(header, layer.bagField);
        const std::size_t endBag = layer.headers.field(header + 1, layer.bagField);
        if (firstBag > endBag || endBag >= layer.bags.count())
            return false;
        std::string copy(layer.headers.record(header));
        putWord(copy, layer.bagField, static_cast<std::uint32_t>(keptBags.count));
        keptHeaders.add(copy);
        for (std::size_t bag = firstBag; bag < endBag; ++bag) {
            const std::size_t firstGenerator = layer.bags.field(bag, 0), endGenerator = layer.bags.field(bag + 1, 0);
            const std::size_t firstModulator = layer.bags.field(bag, 2), endModulator = layer.bags.field(bag + 1, 2);
            if (firstGenerator > endGenerator || endGenerator >= layer.generators.count() ||
                firstModulator > endModulator || endModulator >= layer.modulators.count())
                return false;
            bool refers = false;
            for (std::size_t generator = firstGenerator; generator < endGenerator; ++generator) {
                if (layer.generators.field(generator, 0) == layer.referenceGenerator) {
                    if (layer.generators.field(generator, 2) >= layer.referencesCount)
                        return false;
                    refers = true;
                }
            }
            // A zone that refers to nothing holds the header's defaults, and is kept.
            const Keys reaching =
                keys[i] & (firstGenerator < endGenerator ? zoneKeys(layer.generators.record(firstGenerator)) : Keys());
            if (refers && reaching.none())
                continue;
            keptBags.add(zoneRecord(keptGenerators.count, keptModulators.count));
            // Modulators linked to one another name their partner by its place
            // in the zone, which copying the zone whole keeps.
            for (std::size_t modulator = firstModulator; modulator < endModulator; ++modulator)
                keptModulators.add(layer.modulators.record(modulator));
            for (std::size_t generator = firstGenerator; generator < endGenerator; ++generator) {
                std::string record(layer.generators.record(generator));
                if (word(record, 0) == layer.referenceGenerator)
                    putWord(record, 2, static_cast<std::uint32_t>(references.number(word(record, 2), reaching)));
                keptGenerators.add(record);
            }
        }
    }
    return true;
}

// Ends the kept tables of a layer with the original terminal records, their
// indices set to the kept counts.
void terminate(const Layer &layer, std::array<Kept, 4> &kept)
{
    auto &[keptHeaders, keptBags, keptModulators, keptGenerators] = kept;
    std::string header(layer.headers.record(layer.headers.count() - 1));
    putWord(header, layer.bagField, static_cast<std::uint32_t>(keptBags.count));
    keptHeaders.add(header);
    keptBags.add(zoneRecord(keptGenerators.count, keptModulators.count));
    keptModulators.add(layer.modulators.record(layer.modulators.count() - 1));
    keptGenerators.add(layer.generators.record(layer.generators.count() - 1));
}

bool readAt(int file, std::uint64_t offset, void *buffer, std::uint64_t count)
{
    auto *out = static_cast<char *>(buffer);
    while (count > 0) {
        const ssize_t got = pread(file, out, count, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// The sub-chunks of the preset data, in the order that a soundfont keeps them.
constexpr std::array<std::pair<std::string_view, std::size_t>, 9> PresetTables{{
    {"phdr", 38}, {"pbag", 4}, {"pmod", 10}, {"pgen", 4}, {"inst", 22},
    {"ibag", 4}, {"imod", 10}, {"igen", 4}, {"shdr", 46},
}};

// FluidSynth opens a soundfont by name and tells its file functions nothing
// else, so the parts being loaded are found by the names they are given here.
std::mutex partsLock;
std::map<std::string, std::shared_ptr<const SoundFontPart>> parts;

struct OpenPart {
    std::shared_ptr<const SoundFontPart> part;
    files::DataFile file;
    std::uint64_t position = 0;
};

void *openPart(const char *name)
{
    std::shared_ptr<const SoundFontPart> part;
    {
        const std::lock_guard lock(partsLock);
        const auto found = parts.find(name);
        if (found == parts.end())
            return nullptr;
        part = found->second;
    }
    try {
        return new OpenPart{part, files::DataFile(part->path)};
    } catch (const files::ReadFailure &) {
        return nullptr;
    }
}

int readPart(void *buffer, fluid_long_long_t count, void *handle)
{
    auto &open = *static_cast<OpenPart *>(handle);
    if (count < 0
        || !open.part->read(open.file.descriptor(), open.position, buffer, static_cast<std::uint64_t>(count)))
        return FLUID_FAILED;
    open.position += static_cast<std::uint64_t>(count);
    return FLUID_OK;
}

int seekPart(void *handle, fluid_long_long_t offset, int origin)
{
    auto &open = *static_cast<OpenPart *>(handle);
    const auto size = static_cast<fluid_long_long_t>(open.part->size());
    const fluid_long_long_t from = origin == SEEK_SET   ? 0
                                   : origin == SEEK_CUR ? static_cast<fluid_long_long_t>(open.position)
                                                        : size;
    if (offset < -from || offset > size - from)
        return FLUID_FAILED;
    open.position = static_cast<std::uint64_t>(from + offset);
    return FLUID_OK;
}

fluid_long_long_t tellPart(void *handle)
{
    return static_cast<fluid_long_long_t>(static_cast<OpenPart *>(handle)->position);
}

int closePart(void *handle)
{
    delete static_cast<OpenPart *>(handle);
    return FLUID_OK;
}

} // namespace

bool SoundFontPart::read(int file, std::uint64_t offset, void *buffer, std::uint64_t count) const
{
    if (offset > size() || count > size() - offset)
        return false;
    auto *out = static_cast<char *>(buffer);
    while (count > 0) {
        std::uint64_t taken = count;
        if (offset < head.size()) {
            taken = std::min<std::uint64_t>(count, head.size() - offset);
            std::memcpy(out, head.data() + offset, taken);
        } else if (offset < fileEnd) {
            taken = std::min(count, fileEnd - offset);
            if (!readAt(file, offset, out, taken))
                return false;
        } else {
            std::memcpy(out, presetData.data() + (offset - fileEnd), taken);
        }
        out += taken;
        offset += taken;
        count -= taken;
    }
    return true;
}

std::optional<SoundFontPart> soundFontPart(const std::string &path, const std::vector<MidiPreset> &presets)
{
    std::optional<files::DataFile> opened;
    try {
        opened.emplace(path);
    } catch (const files::ReadFailure &) {
        return std::nullopt;
    }
    const files::DataFile &file = *opened;
    const std::uint64_t fileSize = file.size();
    std::string head(12, '\0');
    if (!readAt(file.descriptor(), 0, head.data(), head.size()) || head.compare(0, 4, "RIFF") != 0 ||
        head.compare(8, 4, "sfbk") != 0)
        return std::nullopt;

    // The preset data must be the file's last list, so that the part can end with new ones.
    std::uint64_t at = 12;
    std::string list(12, '\0');
    for (;;) {
        if (at > fileSize || fileSize - at < list.size() || !readAt(file.descriptor(), at, list.data(), list.size()))
            return std::nullopt;
        const std::uint64_t end = at + 8 + dword(list, 4);
        if (list.compare(0, 4, "LIST") == 0 && list.compare(8, 4, "pdta") == 0) {
            if (end > fileSize || fileSize - end > 1 || dword(list, 4) < 4 || dword(list, 4) > MaxPresetDataBytes)
                return std::nullopt;
            break;
        }
        at = end + (end & 1);
    }
    SoundFontPart part;
    part.path = path;
    part.fileEnd = at;
    std::string data(dword(list, 4) - 4, '\0');
    if (!readAt(file.descriptor(), at + list.size(), data.data(), data.size()))
        return std::nullopt;

    std::array<Table, PresetTables.size()> tables;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (data.size() - next < 8 || data.compare(next, 4, PresetTables[i].first) != 0)
            return std::nullopt;
        const std::uint32_t size = dword(data, next + 4);
        if (size > data.size() - next - 8 || size % PresetTables[i].second != 0 || size == 0)
            return std::nullopt;
        tables[i] = {std::string_view(data).substr(next + 8, size), PresetTables[i].second};
        next += 8 + size;
    }
    const auto &[phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr] = tables;
    const Layer presetLayer{phdr, 24, pbag, pmod, pgen, InstrumentGenerator, inst.count() - 1};
    const Layer instrumentLayer{inst, 20, ibag, imod, igen, SampleGenerator, shdr.count() - 1};

    std::vector<std::size_t> kept;
    std::vector<Keys> keptKeys;
    for (std::size_t preset = 0; preset + 1 < phdr.count(); ++preset) {
        bool asked = false;
        Keys keys;
        for (const MidiPreset &wanted : presets) {
            if (wanted.bank == phdr.field(preset, 22) && wanted.program == phdr.field(preset, 20)) {
                asked = true;
                keys |= wanted.keys;
            }
        }
        if (asked) {
            kept.push_back(preset);
            keptKeys.push_back(keys);
        }
    }
    std::array<Kept, 4> keptPresets, keptInstruments;
    References instruments, samples;
    if (!copyZones(presetLayer, kept, keptKeys, keptPresets, instruments) ||
        !copyZones(instrumentLayer, instruments.originals, instruments.keys, keptInstruments, samples))
        return std::nullopt;
    terminate(presetLayer, keptPresets);
    terminate(instrumentLayer, keptInstruments);

    // Both channels of a stereo sample are kept, each naming the other.
    for (std::size_t i = 0; i < samples.originals.size(); ++i) {
        const std::size_t sample = samples.originals[i];
        const std::uint16_t type = shdr.field(sample, 44) & 0x0F;
        const std::size_t link = shdr.field(sample, 42);
        if ((type == RightSample || type == LeftSample || type == LinkedSample) && link + 1 < shdr.count())
            samples.number(link, {});
    }
    Kept keptSamples;
    for (const std::size_t sample : samples.originals) {
        std::string record(shdr.record(sample));
        const auto partner = samples.renumbered.find(word(record, 42));
        putWord(record, 42, partner != samples.renumbered.end() ? static_cast<std::uint32_t>(partner->second) : 0);
        keptSamples.add(record);
    }
    keptSamples.add(shdr.record(shdr.count() - 1));

    const std::array<const Kept *, PresetTables.size()> out{&keptPresets[0], &keptPresets[1], &keptPresets[2],
                                                            &keptPresets[3], &keptInstruments[0], &keptInstruments[1],
                                                            &keptInstruments[2], &keptInstruments[3], &keptSamples};
    // Records are numbered in 16 bits, the terminal ones included.
    if (std::ranges::any_of(out, [](const Kept *table) { return table->count > 0x10000; }))
        return std::nullopt;
    std::string &presetData = part.presetData;
    presetData = "LIST....pdta";
    for (std::size_t i = 0; i < out.size(); ++i) {
        presetData += PresetTables[i].first;
        presetData += std::string(4, '\0');
        putDword(presetData, presetData.size() - 4, static_cast<std::uint32_t>(out[i]->bytes.size()));
        presetData += out[i]->bytes;
    }
    putDword(presetData, 4, static_cast<std::uint32_t>(presetData.size() - 8));
    part.head = head;
    putDword(part.head, 4, static_cast<std::uint32_t>(part.size() - 8));
    return part;
}

SoundFontPart wholeSoundFont(const std::string &path)
{
    struct stat status {};
    SoundFontPart whole;
    whole.path = path;
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        whole.fileEnd = static_cast<std::uint64_t>(status.st_size);
    return whole;
}

int loadSoundFontPart(fluid_synth_t *synth, fluid_settings_t *settings, SoundFontPart part, std::string &name,
                      bool resetPresets)
{
    static std::atomic<int> loads{0};
    name = part.path + "#part" + std::to_string(++loads);
    {
        const std::lock_guard lock(partsLock);
        parts.emplace(name, std::make_shared<const SoundFontPart>(std::move(part)));
    }
    fluid_sfloader_t *loader = new_fluid_defsfloader(settings);
    fluid_sfloader_set_callbacks(loader, openPart, readPart, seekPart, tellPart, closePart);
    fluid_synth_add_sfloader(synth, loader);
    const int font = fluid_synth_sfload(synth, name.c_str(), resetPresets ? 1 : 0);
    if (font == FLUID_FAILED) {
        forgetSoundFontPart(name);
        name.clear();
    }
    return font;
}

void forgetSoundFontPart(const std::string &name)
{
    const std::lock_guard lock(partsLock);
    parts.erase(name);
}

} // namespace sound
