#include "Unit1.h"

#include "Accessible.h"
#include "Board.h"
#include "Fonts.h"
#include "MessageBox.h"
#include "Unit2.h"
#include "Unit3.h"

// Still null while the constructor runs, since createForms assigns it only afterwards.
TForm1 *Form1 = nullptr;

namespace {

const QColor White(255, 255, 255);
const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);

// Read ahead while the window is built, and shown by FormCreate.
const QString BackgroundFile = QStringLiteral("soubory/pozadi.bmp");

QFont menuFont()
{
    return platform::windowsFont(QStringLiteral("System"), 13, true);
}

QFont takeFont()
{
    return platform::windowsFont(QStringLiteral("Arial"), 19);
}

// Three groups of ten touching slots, with an 8-pixel gap between groups: slot 10 starts at x =
// 108 and ends at 120, slot 11 starts at 128, and slot 30 at 256 + 108 = 364.
QRect slotGeometry(int k)
{
    return {128 * ((k - 1) / 10) + 12 * ((k - 1) % 10), 120, 12, 132};
}

// What screen readers call the background with the matches lying on it.
QString boardName(int matches)
{
    return QString::fromStdString(game::matchesText(matches));
}

} // namespace

TForm1::TForm1(game::RandomSource &random, platform::TickSource &ticks, platform::MediaPlayers &players)
    : platform::Form(QStringLiteral("Pelmora"), 400, 300), random_(random)
{
    Image1 = new platform::Picture(this, {0, 0, 400, 300}, false);
    Image1->readAhead(BackgroundFile);
    Label1 = new platform::Label(this, 16, 272, QStringLiteral("Nová hra"), menuFont(), White);
    Label2 = new platform::Label(this, 136, 272, QStringLiteral("Pravidla"), menuFont(), White);
    Label3 = new platform::Label(this, 248, 272, QStringLiteral("O hře"), menuFont(), White);
    Label4 = new platform::Label(this, 344, 272, QStringLiteral("Konec"), menuFont(), White);
    Label5 = new platform::Label(this, 0, 0, QStringLiteral("30"),
                                 platform::windowsFont(QStringLiteral("Arial"), 48), Red);
    for (int k = 1; k <= game::SlotCount; ++k)
        MatchSlots[k - 1] = new platform::Picture(this, slotGeometry(k), true);
    SpeedButton1 = new platform::Label(this, 368, 8, QStringLiteral("1"), takeFont(), White);
    SpeedButton2 = new platform::Label(this, 368, 40, QStringLiteral("2"), takeFont(), White);
    SpeedButton3 = new platform::Label(this, 368, 72, QStringLiteral("3"), takeFont(), White);
    Button1 = new platform::Label(this, 136, 8, QStringLiteral("POKRAČUJ"), takeFont(), White);
    MediaPlayer1 = players.open("soubory/hudba.mid");
    MediaPlayer2 = players.open("soubory/klik.wav");
    // The board's tick reads the count label and hides match slots, nothing
    // else: it ticks only after the label's text changed, at the point of its
    // 10 ms grid where it would have ticked anyway.
    Timer1 = new platform::Timer(this, ticks, 10, true, platform::Timer::Ticking::WhenAsked);
    Timer2 = new platform::Timer(this, ticks, 50, false);
    platform::describeAsBoard(*Image1, {MatchSlots.begin(), MatchSlots.end()}, boardName);
    Narration = new platform::Narrator(*this);
    Speak(game::Step::NoGame);
    bindEvents();
}

void TForm1::bindEvents()
{
    OnCreate = [this] { FormCreate(); };
    Image1->OnMouseMove = [this] { Image1MouseMove(); };
    for (platform::Label *label : {Label1, Label2, Label3, Label4, SpeedButton1, SpeedButton2, SpeedButton3, Button1})
        label->OnMouseMove = [this, label] { LabelMouseMove(label); };
    for (platform::Label *label : {Label1, Label2, Label3, Label4})
        label->OnMouseDown = [this](Qt::MouseButton) { MenuLabelMouseDown(); };
    Label1->OnClick = [this] { Label1Click(); };
    Label2->OnClick = [this] { Label2Click(); };
    Label3->OnClick = [this] { Label3Click(); };
    Label4->OnClick = [this] { Label4Click(); };
    SpeedButton1->OnClick = [this] { SpeedButton1Click(); };
    SpeedButton2->OnClick = [this] { SpeedButton2Click(); };
    SpeedButton3->OnClick = [this] { SpeedButton3Click(); };
    Button1->OnClick = [this] { Button1Click(); };
    Label5->OnChange = [this] { Label5Change(); };
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer2->OnTimer = [this] { Timer2Timer(); };
}

void TForm1::FormCreate()
{
    IntroStep = 0;
    Label1->hide();
    Label2->hide();
    Label3->hide();
    Label4->hide();
    Game = game::MatchGame(); // CountText empty, MatchCount 30
    Button1->hide();
    Label5->hide();
    SpeedButton1->hide();
    SpeedButton2->hide();
    SpeedButton3->hide();
    Image1->loadFromFile(BackgroundFile);
    MediaPlayer1->play();
    Timer2->setEnabled(true);
}

// The opening: one match per tick, then the menu.
void TForm1::Timer2Timer()
{
    ++IntroStep;
    // Step 1 loads Image(2), which is MatchSlots[0], and step 30 loads Image(31), the last slot.
    // Step 31 must stay out of this branch, as it would index past the array.
    if (IntroStep >= 1 && IntroStep <= game::SlotCount)
        Image(IntroStep + 1)->loadFromFile(QStringLiteral("soubory/sirka.bmp"));
    if (IntroStep == game::SlotCount + 1) {
        Timer2->setEnabled(false);
        Label1->show();
        Label2->show();
        Label3->show();
        Label4->show();
    }
}

// The count changed: the board follows at its next tick.
void TForm1::Label5Change()
{
    Timer1->askForTick();
}

// The board follows the count label: slots beyond its number are hidden,
// from the right-hand end. It never shows a slot again.
void TForm1::Timer1Timer()
{
    const auto left = game::matchesLeftFor(Label5->text().toStdString());
    // Without a number from the label, the slots stay as they are.
    if (!left)
        return;
    // With 27 left, this hides slots 30, 29 and 28; with 30 left, it does nothing.
    for (int k = game::SlotCount; k > *left; --k)
        Image(k + 1)->hide();
}

void TForm1::Label1Click()
{
    Game.newGame();
    Label5->show();
    Button1->hide();
    Label5->setText(QStringLiteral("30"));
    SpeedButton1->show();
    SpeedButton2->show();
    SpeedButton3->show();
    for (platform::Picture *slot : MatchSlots)
        slot->show();
    Speak(game::Step::NewGame);
}

void TForm1::Label2Click()
{
    Form3->showModal();
}

void TForm1::Label3Click()
{
    AboutBox->showModal();
}

void TForm1::Label4Click()
{
    close();
}

void TForm1::SpeedButton1Click()
{
    TakeMatches(1);
}

void TForm1::SpeedButton2Click()
{
    TakeMatches(2);
}

void TForm1::SpeedButton3Click()
{
    TakeMatches(3);
}

void TForm1::TakeMatches(int n)
{
    if (!Game.canTake(n))
        return; // more than lie on the board
    MediaPlayer2->play();
    Game.take(n);
    Label5->setText(QString::fromStdString(Game.CountText()));
    SpeedButton1->hide();
    SpeedButton2->hide();
    SpeedButton3->hide();
    Button1->show();
    Speak(game::Step::PlayerTook, n);
}

void TForm1::Button1Click()
{
    MediaPlayer2->play();
    const game::ContinueResult turn = Game.continueTurn(random_);
    if (turn.gameOver()) {
        platform::showMessage(QString::fromStdString(turn.message));
        Button1->hide();
        Label5->hide();
        SpeedButton1->hide();
        SpeedButton2->hide();
        SpeedButton3->hide();
        Speak(turn.outcome == game::Outcome::PlayerWon ? game::Step::PlayerWon : game::Step::PlayerLost);
        return;
    }
    // The board hides the computer's take behind the message box.
    Label5->setText(QString::fromStdString(Game.CountText()));
    platform::showMessage(QString::fromStdString(turn.message));
    Button1->hide();
    SpeedButton1->show();
    SpeedButton2->show();
    SpeedButton3->show();
    Speak(game::Step::ComputerTook, Game.ComputerTake());
}

// Tells screen readers the step just done, once its boxes are closed, and
// the state it leaves.
void TForm1::Speak(game::Step step, int taken)
{
    const game::Spoken spoken = game::spokenFor(step, taken, Game.MatchCount());
    Narration->setStatus(QString::fromStdString(spoken.status));
    if (!spoken.sentence.empty())
        Narration->say(QString::fromStdString(spoken.sentence));
}

void TForm1::LabelMouseMove(platform::Label *label)
{
    label->setColour(Lime);
}

// Nothing here reacts to the pointer leaving a label, so movement over the background turns them
// all white again, whichever one was lit. Label5 is left out because it stays red.
void TForm1::Image1MouseMove()
{
    for (platform::Label *label : {Label1, Label2, Label3, Label4, SpeedButton1, Button1, SpeedButton2, SpeedButton3})
        label->setColour(White);
}

// The click sound comes with the press, for any button.
void TForm1::MenuLabelMouseDown()
{
    MediaPlayer2->play();
}
