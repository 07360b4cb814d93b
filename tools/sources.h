// The generator's own text files in tools/: the rules, the tune and the icon's
// font, kept as text so that they are read and changed without the code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace makedata {

// The whole file, as it is.
std::string readSource(std::string_view name);

// A line that says something: split into its words, and where it stands
// ("tune.txt:12") for the error messages.
struct SourceLine {
    std::string where;
    std::vector<std::string> words;

    [[noreturn]] void fail(const std::string &what) const;
};

// The file's lines without blank lines and without comments, which are lines
// whose first character apart from blanks is '#'.
std::vector<SourceLine> readSourceLines(std::string_view name);

} // namespace makedata
