// Joins the game's sound to the windows: the sound players as the windows ask
// for them, and the sound held back until the main window has been drawn.
#pragma once

#include "Application.h"
#include "MediaPlayer.h"

namespace platform {

// The players that make the game's sounds (sound::SoundPlayer).
MediaPlayers &soundPlayers();

} // namespace platform

// Opening the sound device and loading the synthesiser wait until the main
// window has been drawn: the window comes first. Play requests made meanwhile
// are served after. Called before the windows are built.
void holdSoundUntilFirstFrame(platform::Application &application);
