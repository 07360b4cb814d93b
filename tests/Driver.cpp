// The game as the bad-data test starts it: the program entry's windows and
// event loop, with a person's part played here. Every box is reported and its
// OK pressed; once the main window shows, the driver waits for the opening to
// end, opens the rules through the window, reports what they show, closes
// them and ends the game with "Konec". What it sees goes to standard output,
// a line for each:
//   box <title> | <critical or none> | <text, line breaks as \n>
//   window shown, background <width>x<height> or none
//   no opening, <n> music requests     (the creation handler stopped early)
//   menu, <n> matches
//   rules: <the first line shown, at most 40 characters>
#include "Application.h"
#include "ClockRandom.h"
#include "GameSound.h"
#include "ModalAnswerer.h"
#include "Program.h"
#include "RecordingPlayers.h"
#include "Unit1.h"
#include "Unit3.h"

#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

RecordingPlayers players(&platform::soundPlayers());

void report(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void click(QWidget &window, const QWidget &control)
{
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, control.geometry().center());
}

int matchesShown()
{
    int shown = 0;
    for (const platform::Picture *slot : Form1->MatchSlots)
        shown += slot->isVisible() && !slot->image().isNull() ? 1 : 0;
    return shown;
}

bool boxOpen()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
}

// Waits, with the event loop running, until `done` holds.
void waitFor(const std::function<bool()> &done)
{
    while (!done())
        QTest::qWait(20);
}

void openRules()
{
    bool activated = false;
    const auto activate = Form3->OnActivate;
    Form3->OnActivate = [&] {
        activated = true;
        activate();
    };
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (!activated || boxOpen() || !Form3->isVisible())
            return;
        reader.stop();
        report("rules: " + Form3->Memo1->toPlainText().section('\n', 0, 0).left(40));
        click(*Form3, *Form3->Button1);
    });
    reader.start(20);
    click(*Form1, *Form1->Label2); // returns once the rules window is closed
    Form3->OnActivate = activate;
}

// The person's part, once the main window has been shown.
void play()
{
    const QImage &background = Form1->Image1->image();
    report(QStringLiteral("window shown, background ")
           + (background.isNull() ? QStringLiteral("none")
                                  : QStringLiteral("%1x%2").arg(background.width()).arg(background.height())));
    if (!Form1->Timer2->enabled() && Form1->IntroStep == 0) {
        report(QStringLiteral("no opening, %1 music requests").arg(players.music()));
        Form1->close();
        return;
    }
    waitFor([] { return Form1->Label1->isVisible() && !boxOpen(); });
    report(QStringLiteral("menu, %1 matches").arg(matchesShown()));
    openRules();
    click(*Form1, *Form1->Label4);
}

} // namespace

int main(int argc, char *argv[])
{
    platform::Application application(argc, argv);
    ModalAnswerer answerer;
    answerer.onShown = [](QMessageBox *box) {
        const QString icon = box->icon() == QMessageBox::Critical ? "critical" : "none";
        report("box " + box->windowTitle() + " | " + icon + " | " + box->text().replace('\n', "\\n"));
    };
    QTimer shown;
    QObject::connect(&shown, &QTimer::timeout, [&] {
        if (Form1 != nullptr && Form1->isVisible() && !boxOpen()) {
            shown.stop();
            play();
        }
    });
    shown.start(20);
    game::ClockRandom random;
    return application.run([&] { createForms(application, random, platform::qtTicks(), players); });
}
