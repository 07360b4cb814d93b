// Pelmora: the game of matches against the computer.
#include "Application.h"
#include "ClockRandom.h"
#include "SoundPlayer.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

int main(int argc, char *argv[])
{
    platform::Application Application(argc, argv, QStringLiteral(":/pelmora.ico"));
    game::ClockRandom random;
    return Application.run([&] {
        Form1 = Application.createForm<TForm1>(random, platform::qtTicks(), platform::soundPlayers());
        AboutBox = Application.createForm<TAboutBox>();
        Form3 = Application.createForm<TForm3>();
    });
}
