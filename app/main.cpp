// Pelmora: the game of matches against the computer.
#include "Application.h"
#include "ClockRandom.h"
#include "Program.h"

int main(int argc, char *argv[])
{
    platform::Application Application(argc, argv);
    game::ClockRandom random;
    return Application.run([&] { createForms(Application, random); });
}
