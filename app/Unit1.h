// The main window: the board, the menu, the opening sequence and the game's turns.
#pragma once

#include "Form.h"
#include "Label.h"
#include "MatchGame.h"
#include "Picture.h"
#include "MediaPlayer.h"
#include "Narrator.h"
#include "Spoken.h"
#include "TickSource.h"
#include "Timer.h"

#include <array>
#include <memory>

class TForm1 : public platform::Form {
public:
    // Randomness, time and sound come from whoever builds the window: the
    // program gives the real ones, tests their own.
    TForm1(game::RandomSource &random, platform::TickSource &ticks, platform::MediaPlayers &players);

    // Match slot k (1 … 30, left to right) is the control Image(k + 1).
    platform::Picture *Image(int number) const { return MatchSlots[number - 2]; }

    // Controls in creation order: a later one is drawn above the earlier ones.
    platform::Picture *Image1;
    platform::Label *Label1;
    platform::Label *Label2;
    platform::Label *Label3;
    platform::Label *Label4;
    platform::Label *Label5;
    std::array<platform::Picture *, 30> MatchSlots; // Image2 … Image31
    platform::Label *SpeedButton1;
    platform::Label *SpeedButton2;
    platform::Label *SpeedButton3;
    platform::Label *Button1;
    std::unique_ptr<platform::MediaPlayer> MediaPlayer1;
    std::unique_ptr<platform::MediaPlayer> MediaPlayer2;
    platform::Timer *Timer1;
    platform::Timer *Timer2;
    platform::Narrator *Narration; // what screen readers hear of the game

    game::MatchGame Game; // MatchCount, ComputerTake, CountText
    int IntroStep = 0;

private:
    void bindEvents();

    void FormCreate();
    void Label5Change();
    void Timer1Timer();
    void Timer2Timer();
    void Label1Click();
    void Label2Click();
    void Label3Click();
    void Label4Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Button1Click();
    void Image1MouseMove();
    void LabelMouseMove(platform::Label *label);
    void MenuLabelMouseDown();
    void TakeMatches(int n);
    void Speak(game::Step step, int taken = 0);

    game::RandomSource &random_;
};

extern TForm1 *Form1;
