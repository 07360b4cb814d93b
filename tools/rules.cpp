/*
 * Gives the lines of a UTF-8 text their rotating line ends and then encodes the whole as
 * Windows-1250. The line ends are plain ASCII, so the conversion leaves them as they are.
 */
#include "rules.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>
#include <string>

namespace makedata {

namespace {

// A lone CR is followed in turn by CR LF, not by a lone LF, so an empty line after it cannot merge
// the two into one break.
constexpr std::array<std::string_view, 3> kLineEnds{"\r\n", "\n", "\r"};

std::string toWindows1250(std::string_view utf8)
{
    const iconv_t converter = iconv_open("CP1250", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert UTF-8 to CP1250");
    std::string input(utf8);
    std::string output(input.size(), '\0'); // never longer: one byte a character
    char *in = input.data();
    char *out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    // Saved first, as iconv_close() may change errno.
    const int error = errno;
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("cannot encode the rules in CP1250: " + std::string(std::strerror(error)));
    // A two-byte UTF-8 letter shrinks to one byte, so the unused tail is cut off.
    output.resize(output.size() - outLeft);
    return output;
}

} // namespace

Bytes makeRules(std::string_view utf8)
{
    if (utf8.ends_with('\n'))
        utf8.remove_suffix(1);
    std::string text;
    for (std::size_t line = 0; !utf8.empty(); ++line) {
        const std::size_t end = std::min(utf8.find('\n'), utf8.size());
        text += utf8.substr(0, end);
        if (end < utf8.size())
            text += kLineEnds[line % kLineEnds.size()];
        utf8.remove_prefix(std::min(end + 1, utf8.size()));
    }
    const std::string encoded = toWindows1250(text);
    return Bytes(encoded.begin(), encoded.end());
}

} // namespace makedata
