// The program's windows, built in the order the program entry builds them.
#pragma once

#include "Application.h"
#include "RandomSource.h"

// Creates Form1 (the main window), then AboutBox and Form3, hidden.
void createForms(platform::Application &application, game::RandomSource &random);
