// The background music as a standard MIDI file.
#pragma once

#include "bytes.h"
#include "tune.h"

namespace makedata {

// hudba.mid: the tune arranged for melody, guitar, bass and drums, one track
// each after a conductor track with the tempo.
Bytes makeMusic(const Tune &tune);

} // namespace makedata
