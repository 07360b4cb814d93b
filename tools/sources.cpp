/*
 * Loads text files from the directory set at build time and splits them into words, keeping each
 * line's position for errors.
 */
#include "sources.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace makedata {

std::string readSource(std::string_view name)
{
    const std::string path = std::string(MAKE_DATA_SOURCES) + '/' + std::string(name);
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Copying an empty file marks text as failed, not file, so it returns an empty string; a
    // failed open throws.
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return text.str();
}

void SourceLine::fail(const std::string &what) const
{
    throw std::runtime_error(where + ": " + what);
}

std::vector<SourceLine> readSourceLines(std::string_view name)
{
    std::istringstream text(readSource(name));
    std::vector<SourceLine> lines;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        std::istringstream words(line);
        SourceLine parsed{std::string(name) + ':' + std::to_string(number), {}};
        for (std::string word; words >> word;)
            parsed.words.push_back(word);
        // Kept lines have at least one word, so callers may read words[0]. Skipped lines still
        // count in the numbering.
        if (!parsed.words.empty() && parsed.words.front().front() != '#')
            lines.push_back(std::move(parsed));
    }
    return lines;
}

} // namespace makedata
