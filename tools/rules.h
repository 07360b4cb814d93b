// The rules as the game reads them: Windows-1250 text.
#pragma once

#include "bytes.h"

#include <string_view>

namespace makedata {

// pravidla.dat from UTF-8 text with one paragraph a line, such as
// tools/rules.txt. The game takes CR LF, a lone CR and a lone LF as line ends;
// the lines end with each kind in turn, so that the shipped rules show all
// three working, and the last line with none, as a line break there would add
// an empty line to the rules window. Throws std::runtime_error when a
// character has no Windows-1250 code.
Bytes makeRules(std::string_view utf8);

} // namespace makedata
