// The main window: its opening state, the opening sequence, whole games played
// by clicks with the board behind the message boxes, the board's timer resting
// while nothing changes and following every change, picture failures and
// start-up failures of the sound players.
#include "Application.h"
#include "DataDir.h"
#include "GameSound.h"
#include "MainWindow.h"
#include "ModalAnswerer.h"
#include "MousePath.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QTest>
#include <QWindow>
#include <SDL.h>
#include <map>
#include <stdexcept>

namespace {

int matchesShown(const TForm1 &form)
{
    int shown = 0;
    for (const platform::Picture *slot : form.MatchSlots)
        shown += slot->isVisible() && !slot->image().isNull() ? 1 : 0;
    return shown;
}

// Shown matches must be the leftmost ones.
bool matchesFromTheLeft(const TForm1 &form)
{
    const int shown = matchesShown(form);
    for (int k = 1; k <= 30; ++k) {
        const platform::Picture *slot = form.Image(k + 1);
        if ((slot->isVisible() && !slot->image().isNull()) != (k <= shown))
            return false;
    }
    return true;
}

void click(TForm1 &form, platform::Label *label)
{
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, label->geometry().center());
}

// Clicks "new", "1", "2", "3" and "continue" in turn; "from N" puts the game
// where N matches are left, as if it had come that far.
void play(TForm1 &form, const QStringList &steps)
{
    const std::map<QString, platform::Label *> labels{{"new", form.Label1},
                                                      {"1", form.SpeedButton1},
                                                      {"2", form.SpeedButton2},
                                                      {"3", form.SpeedButton3},
                                                      {"continue", form.Button1}};
    for (const QString &step : steps) {
        if (step.startsWith(QStringLiteral("from ")))
            form.Game = game::MatchGame::startingFrom(step.mid(5).toInt());
        else
            click(form, labels.at(step));
    }
}

// A change of the count from a resting board, and the matches on the board
// just before and at the board's next tick.
struct WindowChange {
    const char *what;
    QStringList steps; // from the opening to the resting board
    int draw;          // the computer's draw, -1 for none
    void (*make)(TForm1 &form);
    bool opensBox;
    int beforeTick, atTick;
};

const WindowChange windowChanges[] = {
    {"a take", {"new"}, -1, [](TForm1 &form) { click(form, form.SpeedButton3); }, false, 30, 27},
    {"the computer's move", {"new", "3"}, 1, [](TForm1 &form) { click(form, form.Button1); }, true, 27, 25},
    {"a new game after a game", {"new", "from 4", "2", "continue"}, -1,
     [](TForm1 &form) { click(form, form.Label1); }, false, 30, 30},
    {"a handler that fails after setting the count", {"new"}, -1,
     [](TForm1 &form) {
         form.SpeedButton1->OnClick = [&form] {
             form.Label5->setText(QStringLiteral("26"));
             throw std::runtime_error("broken");
         };
         click(form, form.SpeedButton1);
     },
     true, 30, 26},
};

} // namespace

class TestUnit1 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AboutBox = new TAboutBox;
        Form3 = new TForm3;
    }

    void cleanupTestCase()
    {
        delete Form3;
        delete AboutBox;
    }

    // What lies above what: a control made later is drawn above the ones
    // made before it, so the order of the window's controls is their making
    // order (where they are is what the end-to-end tests see on screen).
    void stacking()
    {
        MainWindow window;
        TForm1 *form = window.open();
        QCOMPARE(form->windowTitle(), QStringLiteral("Pelmora"));
        QCOMPARE(form->size(), QSize(400, 300));
        QList<QObject *> expected{form->Image1, form->Label1, form->Label2, form->Label3, form->Label4, form->Label5};
        for (int k = 1; k <= 30; ++k)
            expected << form->Image(k + 1);
        expected << form->SpeedButton1 << form->SpeedButton2 << form->SpeedButton3 << form->Button1;
        QList<QObject *> controls;
        for (QObject *child : form->children()) {
            if (dynamic_cast<platform::Control *>(child) != nullptr)
                controls << child;
        }
        QCOMPARE(controls, expected);
    }

    void openingState()
    {
        MainWindow window;
        TForm1 *form = window.open();
        for (platform::Label *label : {form->Label1, form->Label2, form->Label3, form->Label4, form->Label5,
                                       form->SpeedButton1, form->SpeedButton2, form->SpeedButton3, form->Button1})
            QVERIFY(!label->isVisible());
        QCOMPARE(form->Label5->text(), QStringLiteral("30"));
        QCOMPARE(form->Game.MatchCount(), 30);
        QVERIFY(form->Game.CountText().empty());
        QCOMPARE(form->IntroStep, 0);
        QCOMPARE(form->Image1->image().size(), QSize(400, 300));
        QCOMPARE(matchesShown(*form), 0);
        QVERIFY(form->Timer1->enabled());
        QVERIFY(form->Timer2->enabled());
        QCOMPARE(window.players.music(), 1); // the music is asked for
    }

    // One match per tick from the left; the menu comes all at once on the 31st.
    void openingSequence()
    {
        MainWindow window;
        TForm1 *form = window.open();
        QStringList ticks;
        bool fromTheLeft = true;
        const auto tick = form->Timer2->OnTimer;
        form->Timer2->OnTimer = [&] {
            tick();
            const int menu = form->Label1->isVisible() + form->Label2->isVisible() + form->Label3->isVisible()
                             + form->Label4->isVisible();
            ticks << QStringLiteral("%1:%2:%3").arg(form->IntroStep).arg(matchesShown(*form)).arg(menu);
            fromTheLeft &= matchesFromTheLeft(*form);
        };
        window.finishOpening();
        QStringList expected;
        for (int step = 1; step <= 30; ++step)
            expected << QStringLiteral("%1:%1:0").arg(step);
        expected << QStringLiteral("31:30:4");
        QCOMPARE(ticks, expected);
        QVERIFY(fromTheLeft);
        QVERIFY(!form->Timer2->enabled());
        window.clock.advance(120);
        QCOMPARE(form->IntroStep, 31);
        QVERIFY(!form->Label5->isVisible());
    }

    // A whole game by clicks. The computer's take shows on the board while
    // its message box is still open.
    void wholeGameByClicks()
    {
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        ModalAnswerer answerer;
        QList<int> behindBox;
        answerer.onShown = [&](QMessageBox *) {
            window.clock.advance(10); // the board's next tick, while the box is open
            behindBox << matchesShown(*form);
        };

        struct Step {
            const char *click;
            int draw; // the computer's draw, -1 for none
            const char *count;
            int matches;
            bool countShown, takesShown, continueShown;
            const char *message;
        };
        const Step steps[] = {
            {"new", -1, "30", 30, true, true, false, nullptr},
            {"3", -1, "27", 27, true, false, true, nullptr},
            {"continue", 2, "24", 24, true, true, false, "Počítač vzal sirek: 3"},
            {"3", -1, "21", 21, true, false, true, nullptr},
            {"continue", 0, "20", 20, true, true, false, "Počítač vzal sirek: 1"},
            {"2", -1, "18", 18, true, false, true, nullptr},
            {"continue", 1, "16", 16, true, true, false, "Počítač vzal sirek: 2"},
            {"3", -1, "13", 13, true, false, true, nullptr},
            {"continue", 2, "10", 10, true, true, false, "Počítač vzal sirek: 3"},
            {"1", -1, "9", 9, true, false, true, nullptr},
            {"continue", 0, "8", 8, true, true, false, "Počítač vzal sirek: 1"},
            {"3", -1, "5", 5, true, false, true, nullptr},
            {"continue", 1, "3", 3, true, true, false, "Počítač vzal sirek: 2"},
            {"2", -1, "1", 1, true, false, true, nullptr},
            {"continue", -1, "1", 1, false, false, false, "Vyhrál si, počítač musel vzít poslední sirku."},
            {"new", -1, "30", 30, true, true, false, nullptr},
        };
        const std::map<QString, platform::Label *> labels{
            {"new", form->Label1}, {"1", form->SpeedButton1}, {"2", form->SpeedButton2},
            {"3", form->SpeedButton3}, {"continue", form->Button1}};
        for (const Step &step : steps) {
            const QString name = QString::fromUtf8(step.click);
            if (step.draw >= 0)
                window.random.add(step.draw);
            const qsizetype boxes = answerer.seen.size();
            click(*form, labels.at(name));
            window.clock.advance(30); // three board ticks
            const QString where = name + " → " + step.count;
            QVERIFY2(form->Label5->text() == QString::fromUtf8(step.count), qPrintable(where));
            QVERIFY2(matchesShown(*form) == step.matches, qPrintable(where));
            QVERIFY2(matchesFromTheLeft(*form), qPrintable(where));
            QVERIFY2(form->Label5->isVisible() == step.countShown, qPrintable(where));
            for (platform::Label *take : {form->SpeedButton1, form->SpeedButton2, form->SpeedButton3})
                QVERIFY2(take->isVisible() == step.takesShown, qPrintable(where));
            QVERIFY2(form->Button1->isVisible() == step.continueShown, qPrintable(where));
            if (step.message != nullptr) {
                QCOMPARE(answerer.seen.size(), boxes + 1);
                QCOMPARE(answerer.seen.last().text, QString::fromUtf8(step.message));
                QCOMPARE(answerer.seen.last().title, QStringLiteral("test_unit1"));
                QCOMPARE(answerer.seen.last().icon, QMessageBox::NoIcon);
                if (step.draw >= 0)
                    QCOMPARE(behindBox.last(), step.matches);
            } else {
                QCOMPARE(answerer.seen.size(), boxes);
            }
            QVERIFY(form->Label1->isVisible()); // the menu stays
        }
        QVERIFY(window.random.used());
    }

    void endOfGame_data()
    {
        QTest::addColumn<int>("count"); // matches on the board before the last take
        QTest::addColumn<int>("take");
        QTest::addColumn<QString>("label"); // the count text after the take
        QTest::addColumn<int>("left");      // matches the board keeps after the end
        QTest::addColumn<QString>("message");
        QTest::newRow("leaves 4: lost") << 7 << 3 << "4" << 4 << "Prohrál jsi. Počítač vzal 3 sirky a na tebe zbyla poslední.";
        QTest::newRow("leaves 3: lost") << 5 << 2 << "3" << 3 << "Prohrál jsi. Počítač vzal 2 sirky a na tebe zbyla poslední.";
        QTest::newRow("leaves 2: lost") << 3 << 1 << "2" << 2 << "Prohrál jsi. Počítač vzal sirku a na tebe zbyla poslední.";
        QTest::newRow("takes the last two: lost") << 2 << 2 << "0" << 0 << "Prohrál jsi. Vzal sis poslední sirku.";
        QTest::newRow("takes the last three: lost") << 3 << 3 << "0" << 0 << "Prohrál jsi. Vzal sis poslední sirku.";
    }

    // The end of a game keeps the last board until "Nová hra".
    void endOfGame()
    {
        QFETCH(int, count);
        QFETCH(int, take);
        QFETCH(QString, label);
        QFETCH(int, left);
        QFETCH(QString, message);
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        ModalAnswerer answerer;
        click(*form, form->Label1);
        form->Game = game::MatchGame::startingFrom(count); // as if the game had come this far
        click(*form, std::array{form->SpeedButton1, form->SpeedButton2, form->SpeedButton3}[take - 1]);
        window.clock.advance(30);
        QCOMPARE(form->Label5->text(), label);
        QCOMPARE(matchesShown(*form), left);
        click(*form, form->Button1);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, message);
        window.clock.advance(30);
        QCOMPARE(matchesShown(*form), left);
        QCOMPARE(form->Game.MatchCount(), 30);
        for (platform::Label *hidden : {form->Label5, form->SpeedButton1, form->SpeedButton2, form->SpeedButton3, form->Button1})
            QVERIFY(!hidden->isVisible());
        click(*form, form->Label1);
        window.clock.advance(30);
        QCOMPARE(matchesShown(*form), 30);
        QCOMPARE(form->Label5->text(), QStringLiteral("30"));
    }

    // A take of more matches than lie on the board changes nothing.
    void takeLargerThanTheBoardIsRefused()
    {
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        click(*form, form->Label1);
        form->Game = game::MatchGame::startingFrom(2); // as if two were left
        const int sounds = window.players.clicks();
        click(*form, form->SpeedButton3);
        window.clock.advance(30);
        QCOMPARE(window.players.clicks(), sounds);
        QCOMPARE(form->Game.MatchCount(), 2);
        QCOMPARE(form->Label5->text(), QStringLiteral("30"));
        QCOMPARE(matchesShown(*form), 30);
        QVERIFY(form->SpeedButton3->isVisible());
        QVERIFY(!form->Button1->isVisible());
    }

    void newGameInTheMiddle()
    {
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        click(*form, form->Label1);
        click(*form, form->SpeedButton2);
        window.clock.advance(30);
        QCOMPARE(matchesShown(*form), 28);
        QVERIFY(form->Button1->isVisible());
        click(*form, form->Label1);
        window.clock.advance(30);
        QCOMPARE(form->Label5->text(), QStringLiteral("30"));
        QCOMPARE(matchesShown(*form), 30);
        QVERIFY(form->SpeedButton1->isVisible() && form->SpeedButton2->isVisible() && form->SpeedButton3->isVisible());
        QVERIFY(!form->Button1->isVisible());
        QCOMPARE(form->Game.MatchCount(), 30);
    }

    void konecClosesTheWindow()
    {
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        click(*form, form->Label4);
        QVERIFY(!form->isVisible());
    }

    // While nobody plays, nothing on the window changes and the board's timer
    // rests: no tick of any timer is due, however long the person waits.
    void boardRestsWhileNothingChanges_data()
    {
        QTest::addColumn<QStringList>("steps"); // after the opening
        QTest::addColumn<int>("matches");
        QTest::newRow("the menu after the opening") << QStringList{} << 30;
        QTest::newRow("waiting for a take") << QStringList{"new"} << 30;
        QTest::newRow("waiting for POKRAČUJ") << QStringList{"new", "2"} << 28;
        QTest::newRow("a game over, its board kept") << QStringList{"new", "from 5", "2", "continue"} << 3;
    }

    void boardRestsWhileNothingChanges()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, matches);
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        ModalAnswerer answerer;
        play(*form, steps);
        window.clock.advance(30); // the board follows the last step
        QCOMPARE(matchesShown(*form), matches);
        int ticks = 0;
        const auto tick = form->Timer1->OnTimer;
        form->Timer1->OnTimer = [&] {
            ++ticks;
            tick();
        };
        QCOMPARE(window.clock.nextTick(), std::nullopt);
        window.clock.advance(60 * 60 * 1000); // an hour
        QCOMPARE(ticks, 0);
        QVERIFY(form->Timer1->enabled());
        QCOMPARE(matchesShown(*form), matches);
    }

    // Whatever changes the count, the resting board follows at the very tick
    // at which a board timer ticking every 10 ms would have followed: within
    // one tick, behind a box that the change opened too, and not before.
    // Then it rests again.
    void boardFollowsEveryChange_data()
    {
        QTest::addColumn<int>("change");
        for (std::size_t row = 0; row < std::size(windowChanges); ++row)
            QTest::newRow(windowChanges[row].what) << int(row);
    }

    void boardFollowsEveryChange()
    {
        QFETCH(int, change);
        const WindowChange &row = windowChanges[change];
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        ModalAnswerer answerer;
        if (row.draw >= 0)
            window.random.add(row.draw);
        play(*form, row.steps);
        window.clock.advance(30);
        QCOMPARE(window.clock.nextTick(), std::nullopt);
        window.clock.advance(3); // the change comes between two ticks

        int beforeTick = -1;
        int atTick = -1;
        bool restsAgain = false;
        // The board's ticks lie on a 10 ms grid from the window's first
        // exposure, at 0 on the clock.
        const auto followChange = [&] {
            const long tick = (window.clock.now() / 10 + 1) * 10;
            window.clock.advance(int(tick - window.clock.now() - 1));
            beforeTick = matchesShown(*form);
            window.clock.advance(1);
            atTick = matchesShown(*form);
            window.clock.advance(30);
            restsAgain = !window.clock.nextTick();
        };
        const qsizetype boxes = answerer.seen.size();
        if (row.opensBox)
            answerer.onShown = [&](QMessageBox *) { followChange(); };
        row.make(*form);
        if (!row.opensBox)
            followChange();
        QCOMPARE(answerer.seen.size(), boxes + (row.opensBox ? 1 : 0));
        QCOMPARE(beforeTick, row.beforeTick);
        QCOMPARE(atTick, row.atTick);
        QVERIFY(matchesFromTheLeft(*form));
        QVERIFY(restsAgain);
    }

    // Only a new text of the count asks for the board's tick: other changes
    // to the window leave nothing due on the clock.
    void boardIsAskedOnlyByTheCount_data()
    {
        QTest::addColumn<QStringList>("steps"); // after the opening
        QTest::addColumn<QString>("change");
        QTest::newRow("the pointer lights a menu label") << QStringList{} << "light";
        QTest::newRow("Nová hra with the count at 30") << QStringList{} << "new";
        QTest::newRow("the end of a game hides the count") << QStringList{"new", "from 5", "2"} << "continue";
    }

    void boardIsAskedOnlyByTheCount()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, change);
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        ModalAnswerer answerer;
        play(*form, steps);
        window.clock.advance(30);
        QCOMPARE(window.clock.nextTick(), std::nullopt);
        const QString count = form->Label5->text();
        const bool countShown = form->Label5->isVisible();
        if (change == "light") {
            QTest::mouseMove(form->windowHandle(), form->Label1->geometry().center());
            QCOMPARE(form->Label1->colour(), QColor(0, 255, 0));
        } else {
            play(*form, {change});
            QVERIFY(form->Label5->isVisible() != countShown);
        }
        QCOMPARE(form->Label5->text(), count);
        QCOMPARE(window.clock.nextTick(), std::nullopt);
    }

    void backgroundFailure_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // "-" stands for a missing file
        QTest::addColumn<QString>("message");  // empty: no box
        QTest::newRow("missing") << QByteArray("-") << "Cannot open file soubory/pozadi.bmp.";
        QTest::newRow("not a bitmap") << QByteArray("GIF89a and so on, and so on") << "Bitmap image is not valid.";
        QTest::newRow("cut short in its header") << QByteArray("BM\x36\x10\x0e", 5) << "Stream read error.";
        QTest::newRow("empty: an empty picture") << QByteArray() << "";
    }

    // A background that cannot be read stops the creation handler: no music,
    // no opening, no menu; the window stays black.
    void backgroundFailure()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        MainWindow window;
        window.replaceData(QStringLiteral("pozadi.bmp"), bytes);
        ModalAnswerer answerer;
        TForm1 *form = window.open();
        QVERIFY(form->Image1->image().isNull());
        if (message.isEmpty()) {
            QCOMPARE(answerer.seen.size(), 0);
            QVERIFY(form->Timer2->enabled());
            window.finishOpening();
            QVERIFY(form->Label1->isVisible()); // the menu comes
            return;
        }
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, message);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QVERIFY(!form->Timer2->enabled());
        window.clock.advance(300);
        QCOMPARE(window.players.music(), 0);
        QCOMPARE(matchesShown(*form), 0);
        QVERIFY(!form->Label1->isVisible());
        QVERIFY(form->Timer1->enabled());
    }

    void matchPictureFailure_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray("-") << "Cannot open file soubory/sirka.bmp.";
        QTest::newRow("not a bitmap") << QByteArray("just some words, not a picture") << "Bitmap image is not valid.";
    }

    // Every tick reports its own failure and the menu still comes; boxes that
    // nobody closes pile up, one a tick.
    void matchPictureFailure()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        MainWindow window;
        window.replaceData(QStringLiteral("sirka.bmp"), bytes);
        // Boxes stay open: each one, once seen, moves the clock on to the
        // next tick, which opens its box on top; the menu's tick closes them all.
        ModalAnswerer answerer(60000);
        TForm1 *form = window.open();
        answerer.onShown = [&](QMessageBox *) { QTimer::singleShot(0, [&] { window.clock.advance(50); }); };
        int boxesAtMenu = -1;
        const auto tick = form->Timer2->OnTimer;
        form->Timer2->OnTimer = [&] {
            tick();
            if (form->Label1->isVisible() && boxesAtMenu < 0) {
                boxesAtMenu = int(answerer.seen.size());
                QTimer::singleShot(0, [] {
                    for (QWidget *shown : QApplication::topLevelWidgets()) {
                        if (auto *box = qobject_cast<QMessageBox *>(shown); box && box->isVisible())
                            box->button(QMessageBox::Ok)->click();
                    }
                });
            }
        };
        window.clock.advance(50);
        QCOMPARE(boxesAtMenu, 30);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeModalWidget(), nullptr, 10000);
        QCOMPARE(answerer.seen.size(), 30);
        for (const SeenBox &box : answerer.seen)
            QCOMPARE(box.text, message);
        QCOMPARE(matchesShown(*form), 0);
        QVERIFY(form->Label1->isVisible() && form->Label4->isVisible());
    }

    // Labels light up under the pointer and only the bare background whitens
    // them; a press on a menu label requests the click sound.
    void pointerFeedback_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("lime");
        QTest::addColumn<int>("sounds");
        QTest::addColumn<int>("newGames");
        // Steps as MousePath.h reads them, over the controls L1 … L4, S1 … S3,
        // B1, bg (bare background), n5 (the count), slot (a match) and out.
        QTest::newRow("label to label without the background")
            << QStringList{"mL1", "mL2"} << QStringList{"L1", "L2"} << 0 << 0;
        QTest::newRow("the background whitens all")
            << QStringList{"mL1", "mS1", "mS3", "mbg"} << QStringList{} << 0 << 0;
        QTest::newRow("count and match slots change nothing")
            << QStringList{"mL1", "mn5", "mslot"} << QStringList{"L1"} << 0 << 0;
        QTest::newRow("leaving the window keeps lime")
            << QStringList{"mL3", "mout"} << QStringList{"L3"} << 0 << 0;
        QTest::newRow("left press on a menu label dragged off: sound, no action")
            << QStringList{"pLL2", "mbg", "mS1", "rLbg"} << QStringList{"L2"} << 1 << 0;
        QTest::newRow("right press on Nová hra: sound, no new game")
            << QStringList{"pRL1", "rRL1"} << QStringList{"L1"} << 1 << 0;
        QTest::newRow("middle press on Konec: sound, the window stays")
            << QStringList{"pML4", "rML4"} << QStringList{"L4"} << 1 << 0;
        QTest::newRow("double click on Nová hra: two sounds, one new game")
            << QStringList{"dL1"} << QStringList{"L1"} << 2 << 1;
        QTest::newRow("take label pressed and dragged off: no sound")
            << QStringList{"pLS1", "mbg", "rLbg"} << QStringList{"S1"} << 0 << 0;
        QTest::newRow("left press on the background lights nothing")
            << QStringList{"pLbg", "mL1", "mS2", "rLS2"} << QStringList{} << 0 << 0;
        QTest::newRow("a label hidden while lime is lime when shown again")
            << QStringList{"mS2", "cS1", "cB1"} << QStringList{"S1", "S2", "B1"} << 2 << 0;
    }

    void pointerFeedback()
    {
        QFETCH(QStringList, path);
        QFETCH(QStringList, lime);
        QFETCH(int, sounds);
        QFETCH(int, newGames);
        TForm1 &form = pointerForm();
        QWindow *window = form.windowHandle();
        const std::map<QString, platform::Label *> labels{
            {"L1", form.Label1},       {"L2", form.Label2},       {"L3", form.Label3}, {"L4", form.Label4},
            {"S1", form.SpeedButton1}, {"S2", form.SpeedButton2}, {"S3", form.SpeedButton3}, {"B1", form.Button1}};
        const auto at = [&](const QString &name) {
            if (labels.count(name) != 0)
                return labels.at(name)->geometry().center();
            if (name == "n5")
                return QPoint(20, 30);
            if (name == "slot")
                return form.Image(5)->geometry().center();
            if (name == "out")
                return QPoint(450, 350);
            return QPoint(300, 100); // bare background
        };
        // Every row starts a game with all labels white.
        ModalAnswerer answerer;
        pointerWindow_->random.add(0);
        click(form, form.Label1);
        QTest::mouseMove(window, at("bg"));
        int started = 0;
        const auto newGame = form.Label1->OnClick;
        form.Label1->OnClick = [&] {
            ++started;
            newGame();
        };
        const int soundsBefore = pointerWindow_->players.clicks();
        for (const QString &step : path)
            playMouseStep(window, step, at);
        form.Label1->OnClick = newGame;
        QStringList lit;
        for (const auto &[name, label] : labels) {
            QVERIFY(label->colour() == QColor(0, 255, 0) || label->colour() == QColor(255, 255, 255));
            if (label->colour() == QColor(0, 255, 0))
                lit << name;
        }
        lime.sort();
        QCOMPARE(lit, lime);
        QCOMPARE(pointerWindow_->players.clicks() - soundsBefore, sounds);
        QCOMPARE(started, newGames);
        QVERIFY(form.isVisible());
        QTest::mouseMove(window, at("out"));
    }

    // Moving over the background repaints nothing once the labels are white.
    void backgroundMovesRepaintNothing()
    {
        TForm1 &form = pointerForm();
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        for (platform::Label *label : {form.Label1, form.Label2, form.Label3, form.Label4, form.SpeedButton1,
                                       form.SpeedButton2, form.SpeedButton3, form.Button1})
            label->installEventFilter(&counter);
        QWindow *window = form.windowHandle();
        QTest::mouseMove(window, form.Label1->geometry().center());
        QTest::mouseMove(window, QPoint(300, 100));
        QTRY_VERIFY(counter.paints > 0); // lighting up and whitening repaint the label
        QTest::qWait(50);
        counter.paints = 0;
        for (int x = 150; x < 350; x += 5)
            QTest::mouseMove(window, QPoint(x, 100 + x % 20));
        QTest::qWait(100);
        QCOMPARE(counter.paints, 0);
    }

    void startUpFailure_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("file"); // the file the failure names
        QTest::newRow("no data folder") << QStringList{"*"} << "hudba.mid";
        QTest::newRow("music present, click missing") << QStringList{"klik.wav"} << "klik.wav";
    }

    // A sound file that cannot be opened ends start-up with the "Application
    // Error" box and exit code 1; no window shows and no music plays.
    void startUpFailure()
    {
        QFETCH(QStringList, missing);
        QFETCH(QString, file);
        pointerWindow_.reset(); // no other main window may show here
        DataDir data(missing != QStringList{"*"});
        for (const QString &name : missing)
            data.remove(name);
        data.enter();
        ModalAnswerer answerer;
        bool anyWindowShown = false;
        answerer.onShown = [&](QMessageBox *) {
            for (QWidget *window : QApplication::topLevelWidgets())
                anyWindowShown |= dynamic_cast<TForm1 *>(window) != nullptr && window->isVisible();
        };
        ScriptedRandom random;
        platform::Application &app = *platform::Application::instance();
        bool later = false;
        const int exitCode = app.run([&] {
            Form1 = app.createForm<TForm1>(random, platform::qtTicks(), platform::soundPlayers());
            later = true;
        });
        QCOMPARE(exitCode, 1);
        QVERIFY(!later);
        QVERIFY(!anyWindowShown);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Application Error"));
        const QString text = answerer.seen[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Exception MediaError in module test_unit1 at ")), qPrintable(text));
        QVERIFY2(text.section('\n', 1).contains(file), qPrintable(text));
        QVERIFY2(text.endsWith('.'), qPrintable(text));
        QTest::qWait(300);
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u); // no sound device was ever opened
    }

private:
    // One window, past its opening, for the pointer tests.
    TForm1 &pointerForm()
    {
        if (!pointerWindow_) {
            pointerWindow_ = std::make_unique<MainWindow>();
            pointerWindow_->open();
            pointerWindow_->finishOpening();
        }
        return *pointerWindow_->form;
    }

    std::unique_ptr<MainWindow> pointerWindow_;
};

int main(int argc, char *argv[])
{
    platform::Application app(argc, argv);
    TestUnit1 test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_unit1.moc"
