// The soak, built with AddressSanitizer, UndefinedBehaviorSanitizer and
// LeakSanitizer: plays GAMES games through the real main window and sends
// MOVES random pointer moves, presses and releases across the main window and
// the side windows. After every step it runs the board's tick and checks that
// the count stays within 0 … 30, that the count label, when shown, reads the
// game's count, and that the board shows as many matches as the label names,
// from the left. Boxes are answered as they show; "Konec" ends the game, and
// LeakSanitizer then looks for leaks.
// Usage: pelmora_soak GAMES MOVES [SEED]
#include "Application.h"
#include "DataDir.h"
#include "GameSound.h"
#include "ModalAnswerer.h"
#include "Program.h"
#include "RandomSource.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <random>
#include <utility>

namespace {

class SeededRandom : public game::RandomSource {
public:
    explicit SeededRandom(std::mt19937 &generator) : generator_(generator) {}
    int below(int bound) override { return std::uniform_int_distribution<int>(0, bound - 1)(generator_); }

private:
    std::mt19937 &generator_;
};

void click(QWidget &window, const QWidget &control)
{
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, control.geometry().center());
}

class Soak : public QObject {
public:
    Soak(int games, int moves, unsigned seed) : games_(games), moves_(moves), generator_(seed)
    {
        // From the event queue: Qt holds a timer back while its handler runs,
        // and a step that opens a side window runs until that window closes.
        connect(&ticker_, &QTimer::timeout, this, [this] { QMetaObject::invokeMethod(this, &Soak::step, Qt::QueuedConnection); });
    }

    std::mt19937 &generator() { return generator_; }
    void start()
    {
        clock_.start();
        ticker_.start(1); // not 0: Qt's zero timers would starve the game's own
    }

    // Counts the boxes and the games that end; an error box fails the soak.
    void seen(const QMessageBox &box)
    {
        ++boxes_;
        if (box.icon() == QMessageBox::Critical)
            fail("an error box: " + box.text());
        if (box.text().startsWith(QStringLiteral("Prohrál")) || box.text().startsWith(QStringLiteral("Vyhrál")))
            ++gamesPlayed_;
    }

private:
    int randomBelow(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(generator_); }

    [[noreturn]] void fail(const QString &what) const
    {
        qFatal("soak: %s, after %d games and %d pointer events", qPrintable(what), gamesPlayed_, movesSent_);
    }

    // The side window that is open, if any.
    platform::Form *sideWindow() const
    {
        QWidget *modal = QApplication::activeModalWidget();
        return modal == Form3 ? static_cast<platform::Form *>(Form3) : modal == AboutBox ? AboutBox : nullptr;
    }

    // One step a tick of the timer: in the main loop, or in a side window's
    // own. Inside a box's loop, just after a box has closed and before its
    // handler goes on, or inside another step (Qt Test handles pending events
    // after each mouse event), a step would be nothing a person can do.
    void step()
    {
        const int level = QThread::currentThread()->loopLevel();
        platform::Form *side = sideWindow();
        if (finished_ || level == stepLevel_ || !Form1->Label1->isVisible() || level != (side != nullptr ? 2 : 1))
            return;
        const int outer = std::exchange(stepLevel_, level);
        act(side);
        stepLevel_ = outer;
    }

    // An event in or the closing of a side window, the end, a random pointer
    // event or a game's next click; then the checks.
    void act(platform::Form *side)
    {
        if (side != nullptr) {
            sideStep(*side);
        } else if (gamesPlayed_ >= games_ && movesSent_ >= moves_) {
            finish();
            return;
        } else if (movesSent_ < moves_ && (gamesPlayed_ >= games_ || qint64(movesSent_) * games_ < qint64(gamesPlayed_) * moves_)) {
            pointerEvent(*Form1);
        } else {
            gameStep();
        }
        check();
    }

    // Closes a context menu that a right press opened and releases the buttons
    // that random events left held, as a person does before clicking on: Qt
    // gives a release no receiver while another button stays held from before
    // a box or from a closed window.
    void letGo(QWidget &window)
    {
        while (QWidget *menu = QApplication::activePopupWidget())
            menu->close();
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (QGuiApplication::mouseButtons() & button)
                QTest::mouseRelease(window.windowHandle(), button, {}, QPoint(window.width() / 2, 4));
        }
    }

    // The next click of a game, or now and then a visit to a side window.
    void gameStep()
    {
        letGo(*Form1);
        if (randomBelow(40) == 0) {
            click(*Form1, randomBelow(2) == 0 ? *Form1->Label2 : *Form1->Label3);
            return;
        }
        if (Form1->SpeedButton1->isVisible()) {
            const platform::Label *takes[] = {Form1->SpeedButton1, Form1->SpeedButton2, Form1->SpeedButton3};
            click(*Form1, *takes[randomBelow(3)]);
        } else if (Form1->Button1->isVisible()) {
            click(*Form1, *Form1->Button1);
        } else {
            click(*Form1, *Form1->Label1);
        }
    }

    // Random pointer events in a side window, then its OK.
    void sideStep(platform::Form &side)
    {
        if (sideEvents_ == 0)
            sideEvents_ = 10 + randomBelow(50);
        if (--sideEvents_ > 0 && movesSent_ < moves_) {
            pointerEvent(side);
            return;
        }
        sideEvents_ = 0;
        ++sideVisits_;
        letGo(side);
        click(side, &side == Form3 ? static_cast<QWidget &>(*Form3->Button1) : *AboutBox->OKButton);
    }

    // A move, press or release anywhere over the window, except on "Konec",
    // which would end the game.
    void pointerEvent(QWidget &window)
    {
        QPoint place;
        do {
            place = QPoint(randomBelow(window.width()), randomBelow(window.height()));
        } while (&window == Form1 && Form1->Label4->geometry().contains(place));
        const int kind = randomBelow(10);
        const int which = randomBelow(10);
        const Qt::MouseButton button = which < 7 ? Qt::LeftButton : which < 9 ? Qt::RightButton : Qt::MiddleButton;
        QWindow *handle = window.windowHandle();
        ++movesSent_;
        if (kind < 6)
            QTest::mouseMove(handle, place);
        else if (kind < 8)
            QTest::mousePress(handle, button, {}, place);
        else
            QTest::mouseRelease(handle, button, {}, place);
    }

    void check()
    {
        ++checks_;
        Form1->Timer1->OnTimer(); // the board's tick, at once instead of within 10 ms
        const int count = Form1->Game.MatchCount();
        if (count < 0 || count > 30)
            fail(QStringLiteral("the count is %1").arg(count));
        const QString label = Form1->Label5->text();
        if (Form1->Label5->isVisible() && label != QString::number(count))
            fail(QStringLiteral("the label reads %1 for a count of %2").arg(label, QString::number(count)));
        int shown = 0;
        for (int k = 1; k <= 30; ++k) {
            const platform::Picture *slot = Form1->Image(k + 1);
            if (!slot->isVisible() || slot->image().isNull())
                continue;
            if (shown != k - 1)
                fail(QStringLiteral("match %1 shows after a gap").arg(k));
            ++shown;
        }
        if (QString::number(shown) != label)
            fail(QStringLiteral("the board shows %1 matches for the label %2").arg(shown).arg(label));
    }

    void finish()
    {
        finished_ = true;
        ticker_.stop();
        std::printf("soak: %d games, %d pointer events, %d side-window visits, %d boxes, %d checks in %.0f s\n",
                    gamesPlayed_, movesSent_, sideVisits_, boxes_, checks_, clock_.elapsed() / 1000.0);
        std::fflush(stdout);
        letGo(*Form1);
        click(*Form1, *Form1->Label4);
    }

    const int games_;
    const int moves_;
    std::mt19937 generator_;
    QTimer ticker_;
    QElapsedTimer clock_;
    int gamesPlayed_ = 0;
    int movesSent_ = 0;
    int sideVisits_ = 0;
    int sideEvents_ = 0;
    int boxes_ = 0;
    int checks_ = 0;
    int stepLevel_ = 0; // the loop level of the step under way, if any
    bool finished_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    platform::Application application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        qFatal("usage: pelmora_soak GAMES MOVES [SEED]");
    Soak soak(arguments[1].toInt(), arguments[2].toInt(), arguments.value(3, QStringLiteral("1")).toUInt());
    ModalAnswerer answerer;
    answerer.onShown = [&](QMessageBox *box) { soak.seen(*box); };
    DataDir data;
    data.enter();
    SeededRandom random(soak.generator());
    QTimer::singleShot(0, &soak, &Soak::start);
    return application.run([&] { createForms(application, random, platform::qtTicks(), platform::soundPlayers()); });
}
