/*
 * Fills the globals through which Form1's menu opens the other two windows.
 */
#include "Program.h"

#include "GameSound.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

void createForms(platform::Application &application, game::RandomSource &random, platform::TickSource &ticks,
                 platform::MediaPlayers &players)
{
    // Comes first: TForm1's constructor already opens its two sound players.
    holdSoundUntilFirstFrame(application);
    Form1 = application.createForm<TForm1>(random, ticks, players);
    AboutBox = application.createForm<TAboutBox>();
    Form3 = application.createForm<TForm3>();
}
