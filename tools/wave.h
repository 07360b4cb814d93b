// The click as a WAV file.
#pragma once

#include "bytes.h"

namespace makedata {

// klik.wav: a short, crisp click, 16-bit mono PCM.
Bytes makeClick();

} // namespace makedata
