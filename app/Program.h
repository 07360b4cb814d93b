// The program's windows, built in the order the program entry builds them.
#pragma once

#include "Application.h"
#include "MediaPlayer.h"
#include "RandomSource.h"
#include "TickSource.h"

// Creates Form1 (the main window), then AboutBox and Form3, hidden. The main
// window takes its randomness, ticks and sound players from here.
void createForms(platform::Application &application, game::RandomSource &random, platform::TickSource &ticks,
                 platform::MediaPlayers &players);
