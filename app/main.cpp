// Pelmora: the game of matches against the computer.
#include "Application.h"
#include "ClockRandom.h"
#include "GameSound.h"
#include "Program.h"
#include "SoundPlayer.h"

// Hands run() a callback that builds the windows; random lives here because Form1 keeps a
// reference to it for the computer's turns.
int main(int argc, char *argv[])
{
    sound::tellPulseAudioTheRole();
    platform::Application Application(argc, argv, QStringLiteral(":/pelmora.png"));
    game::ClockRandom random;
    return Application.run([&] { createForms(Application, random, platform::qtTicks(), platform::soundPlayers()); });
}
