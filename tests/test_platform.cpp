// The window layer: error boxes and their texts, failing handlers, the title,
// the mouse rules of labels, timers under modal boxes and timers that tick
// when asked, windows and fonts.
#include "Application.h"
#include "Failure.h"
#include "Fonts.h"
#include "Form.h"
#include "Label.h"
#include "ManualClock.h"
#include "MessageBox.h"
#include "ModalAnswerer.h"
#include "MousePath.h"
#include "Picture.h"
#include "Placement.h"
#include "Timer.h"
#include "TitleBar.h"

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

using platform::Application;

namespace {

// A window with a background picture and two labels, logging what each receives.
struct MouseBoard {
    platform::Form form{QStringLiteral("Board"), 200, 100};
    platform::Picture *background = new platform::Picture(&form, {0, 0, 200, 100}, false);
    platform::Label *a = new platform::Label(&form, 10, 10, QStringLiteral("Aaaa"), platform::windowsFont("Arial", 19), Qt::white);
    platform::Label *b = new platform::Label(&form, 100, 10, QStringLiteral("Bbbb"), platform::windowsFont("Arial", 19), Qt::white);
    QStringList log;

    MouseBoard()
    {
        bind(background, QStringLiteral("bg"));
        bind(a, QStringLiteral("A"));
        bind(b, QStringLiteral("B"));
    }

    void bind(platform::Control *control, const QString &name)
    {
        control->OnMouseMove = [this, name] {
            if (log.isEmpty() || log.last() != name + ".move") // a run of moves logs once
                log << name + ".move";
        };
        control->OnMouseDown = [this, name](Qt::MouseButton button) {
            log << name + ".down" + (button == Qt::LeftButton ? "L" : button == Qt::RightButton ? "R" : "M");
        };
        control->OnClick = [this, name] { log << name + ".click"; };
    }

    QPoint at(const QString &where) const
    {
        if (where == "A")
            return a->geometry().center();
        if (where == "B")
            return b->geometry().center();
        if (where == "out")
            return {250, 150}; // outside the window
        return {100, 80};      // bare background
    }
};

// A window with a timer that ticks when asked, on a clock moved by hand; it
// notes when its timer ticks.
struct AskedTimer {
    ManualClock clock;
    platform::Form form{QStringLiteral("Asked"), 100, 100};
    platform::Timer timer{&form, clock, 10, true, platform::Timer::Ticking::WhenAsked};
    QList<long> ticks;
    int asksFromTicks = 0; // how many of its ticks ask for the next one

    AskedTimer()
    {
        timer.OnTimer = [this] {
            ticks << clock.now();
            if (asksFromTicks > 0) {
                --asksFromTicks;
                timer.askForTick();
            }
        };
    }

    // Steps: "show", "ask", "off", "on", or a number of ms to move the clock on.
    void play(const QStringList &steps)
    {
        for (const QString &step : steps) {
            if (step == "show") {
                form.show();
                if (!QTest::qWaitForWindowExposed(&form))
                    qWarning("the window was never exposed");
            } else if (step == "ask") {
                timer.askForTick();
            } else if (step == "off" || step == "on") {
                timer.setEnabled(step == "on");
            } else {
                clock.advance(step.toInt());
            }
        }
    }
};

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void errorBoxText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty stays empty") << "" << "";
        QTest::newRow("letter gets a full stop") << "Stream read error" << "Stream read error.";
        QTest::newRow("full stop stays single") << "Done." << "Done.";
        QTest::newRow("slash comes after the full stop") << "soubory/" << "soubory/.";
        QTest::newRow("digit") << "Error 5" << "Error 5.";
        QTest::newRow("Czech letter") << "Chyba č" << "Chyba č.";
        QTest::newRow("comma comes before it") << "a," << "a,";
        QTest::newRow("hyphen comes before it") << "a-" << "a-";
        QTest::newRow("exclamation mark") << "Pozor!" << "Pozor!";
        QTest::newRow("closing parenthesis") << "(x)" << "(x)";
        QTest::newRow("trailing space") << "a " << "a ";
    }

    void errorBoxText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(platform::errorBoxText(text), shown);
    }

    void applicationErrorText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("address");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text gets a full stop")
            << "MediaError" << quint64(0x1a2b3) << "Cannot open file soubory/klik.wav"
            << "Exception MediaError in module Pelmora at 0001A2B3.\nCannot open file soubory/klik.wav.";
        QTest::newRow("text ending in a full stop")
            << "MediaError" << quint64(0) << "Done." << "Exception MediaError in module Pelmora at 00000000.\nDone.";
        QTest::newRow("exclamation mark gets one too")
            << "X" << quint64(0xdeadbeef) << "Oops!" << "Exception X in module Pelmora at DEADBEEF.\nOops!.";
        QTest::newRow("empty text") << "X" << quint64(16) << "" << "Exception X in module Pelmora at 00000010.\n";
    }

    void applicationErrorText()
    {
        QFETCH(QString, kind);
        QFETCH(quint64, address);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(platform::applicationErrorText(kind, "Pelmora", address, text), shown);
    }

    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/games/Pelmora" << "Pelmora";
        QTest::newRow("extension goes") << "/opt/pelmora.bin" << "pelmora";
        QTest::newRow("from the first full stop on") << "PELMORA.X.Y" << "Pelmora";
        QTest::newRow("folder with a full stop") << "/home/a.b/GAME" << "Game";
        QTest::newRow("Czech capital") << "ŠIRKY.exe" << "Širky";
        QTest::newRow("name starting with a full stop") << "/tmp/.hidden" << "";
    }

    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(platform::titleFromExecutable(path), title);
    }

    void titleOfThisProgram()
    {
        QCOMPARE(Application::title(), QStringLiteral("test_platform"));
        QCOMPARE(Application::moduleName(), QStringLiteral("test_platform"));
    }

    // A failing click handler skips its remaining steps, the error box shows
    // the failure, and the program goes on taking events.
    void failingHandlerIsReportedAndSkipped()
    {
        MouseBoard board;
        QStringList steps;
        board.a->OnClick = [&steps] {
            steps << "first";
            throw platform::Failure("FileOpenError", "Cannot open file soubory/x.bmp");
            steps << "second";
        };
        board.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board.form));
        ModalAnswerer answerer;
        QTest::mouseClick(board.form.windowHandle(), Qt::LeftButton, {}, board.at("A"));
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("test_platform"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Cannot open file soubory/x.bmp."));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(steps, QStringList{"first"});

        // The same handler fails again on the next click: the loop lives on.
        QTest::mouseClick(board.form.windowHandle(), Qt::LeftButton, {}, board.at("A"));
        QTRY_COMPARE(answerer.seen.size(), 2);
        QCOMPARE(steps, (QStringList{"first", "first"}));
    }

    // A timer tick that fails is reported each time and keeps ticking.
    void failingTimerKeepsTicking()
    {
        platform::Form form(QStringLiteral("T"), 50, 50);
        platform::Timer timer(&form, platform::qtTicks(), 10, true);
        form.show();
        int ticks = 0;
        timer.OnTimer = [&ticks] {
            ++ticks;
            throw std::runtime_error("tick");
        };
        ModalAnswerer answerer;
        QTRY_VERIFY(answerer.seen.size() >= 3);
        timer.setEnabled(false);
        QVERIFY(ticks >= 3);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("tick."));
    }

    // A failure from the standard library names none of its classes or
    // functions: memory that ran out says so, at start-up as in a handler.
    void libraryFailuresNameNoClass_data()
    {
        QTest::addColumn<std::function<void()>>("fail");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("bad_alloc") << std::function<void()>([] { throw std::bad_alloc(); }) << "OutOfMemory"
                                   << "Out of memory";
        QTest::newRow("a size beyond any allocation")
            << std::function<void()>([] { std::vector<char>().reserve(std::vector<char>().max_size() + 1); })
            << "OutOfMemory" << "Out of memory";
        QTest::newRow("runtime_error") << std::function<void()>([] { throw std::runtime_error("broken"); })
                                       << "Exception" << "broken";
    }

    void libraryFailuresNameNoClass()
    {
        QFETCH(std::function<void()>, fail);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        Application &app = *Application::instance();
        ModalAnswerer answerer;
        Application::guard(fail);
        QCOMPARE(app.run(fail), 1);
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[0].text, text + '.');
        QCOMPARE(answerer.seen[1].text, "Exception " + kind + " in module test_platform at 00000000.\n" + text + '.');
    }

    // The creation handler fails: its box comes before any window is shown,
    // then start-up goes on and the program ends normally.
    void failingCreationHandlerLetsStartUpGoOn()
    {
        Application &app = *Application::instance();
        ModalAnswerer answerer;
        QStringList steps;
        bool shownBeforeBox = true;
        answerer.onShown = [&](QMessageBox *) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            shownBeforeBox = std::any_of(windows.cbegin(), windows.cend(), [](QWidget *w) {
                return dynamic_cast<platform::Form *>(w) != nullptr && w->isVisible();
            });
        };
        struct Failing : platform::Form {
            explicit Failing(QStringList &steps) : Form(QStringLiteral("F"), 100, 100)
            {
                OnCreate = [this, &steps] {
                    steps << "create";
                    throw platform::Failure("InvalidBitmap", "Bitmap image is not valid");
                };
            }
        };
        platform::Form *main = nullptr;
        QTimer::singleShot(200, [&] { main->close(); });
        const int exitCode = app.run([&] {
            main = app.createForm<Failing>(steps);
            steps << "next window";
        });
        QCOMPARE(exitCode, 0);
        QCOMPARE(steps, (QStringList{"create", "next window"}));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Bitmap image is not valid."));
        QVERIFY(!shownBeforeBox);
    }

    // Windows built after the main window are dialogs transient for it, which
    // keeps them off the taskbar and above it on X11.
    void sideWindowsAreTransient()
    {
        Application &app = *Application::instance();
        platform::Form *side = nullptr;
        QTimer::singleShot(100, &app, &QCoreApplication::quit);
        app.run([&] {
            app.createForm<platform::Form>(QStringLiteral("Hlavní"), 100, 100);
            side = app.createForm<platform::Form>(QStringLiteral("Pravidla"), 100, 100);
        });
        QCOMPARE(side->windowType(), Qt::Dialog);
        QCOMPARE(side->windowTitle(), QStringLiteral("Pravidla"));
        QVERIFY(side->windowHandle()->transientParent() != nullptr);
        QVERIFY(side->windowHandle()->transientParent() != side->windowHandle());
        QVERIFY(!(side->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    // The main window is shown before its controls, so that nothing a control's
    // showing sets going holds up the map; its first frame still has every
    // control that was shown, and one hidden while the window was built stays
    // hidden. In a child: the application of this test has a main window.
    void mainWindowShownBeforeItsControls()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--shown-before-controls")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
                 QStringLiteral("window shown, first shown, last shown, painted with first+ hidden- last+"));
    }

    // A bitmap read ahead is loaded as it would have been without: the same
    // pixels, or the same failure, raised by the load and not before; a load
    // of another file reads that file.
    void pictureReadAhead_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no file
        QTest::addColumn<QString>("loaded");
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        picture.setPixel(1, 1, qRgb(200, 10, 20));
        QByteArray bitmap;
        QBuffer buffer(&bitmap);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "BMP"));
        QTest::newRow("picture") << bitmap << "a.bmp";
        QTest::newRow("no file") << QByteArray() << "a.bmp";
        QTest::newRow("not a bitmap") << QByteArray("BM not really") << "a.bmp";
        QTest::newRow("cut short") << bitmap.left(40) << "a.bmp";
        QTest::newRow("another file loaded") << bitmap << "b.bmp";
    }

    void pictureReadAhead()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, loaded);
        QTemporaryDir dir;
        if (!contents.isEmpty()) {
            for (const QString &name : {QStringLiteral("a.bmp"), QStringLiteral("b.bmp")}) {
                QFile file(dir.filePath(name));
                QVERIFY(file.open(QIODevice::WriteOnly));
                QByteArray bytes = contents;
                if (name == "b.bmp" && bytes.size() > 54)
                    bytes[54] = '\x7f'; // the first pixel's blue
                file.write(bytes);
            }
        }
        const auto load = [&](bool ahead) {
            platform::Form form(QStringLiteral("Obrázek"), 10, 10);
            platform::Picture picture(&form, {0, 0, 10, 10}, false);
            if (ahead)
                picture.readAhead(dir.filePath("a.bmp"));
            try {
                picture.loadFromFile(dir.filePath(loaded));
            } catch (const platform::Failure &failure) {
                return QString::fromStdString(failure.kind()) + ": " + failure.what();
            }
            QString pixels;
            for (int y = 0; y < picture.image().height(); ++y) {
                for (int x = 0; x < picture.image().width(); ++x)
                    pixels += QString::number(picture.image().pixel(x, y), 16) + ' ';
            }
            return pixels;
        };
        const QString direct = load(false);
        QVERIFY(!direct.isEmpty());
        QCOMPARE(load(true), direct);
    }

    // What waits for the main window's first frame (the sound) runs once, once
    // the frame has been painted and not while the windows are built; where no
    // window is built, when run() returns. Each case runs in a child of its
    // own: the application of this test keeps the windows of the others.
    void afterFirstFrame_data()
    {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("seen");
        QTest::newRow("two windows") << "2" << "calls 1, while built 0, painted before 1, before quit 1";
        QTest::newRow("none") << "0" << "calls 1, while built 0, painted before 0, before quit 1";
    }

    void afterFirstFrame()
    {
        QFETCH(QString, windows);
        QFETCH(QString, seen);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--after-first-frame"), windows});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), seen);
    }

    void failureWhileBuildingEndsWithCodeOne()
    {
        Application &app = *Application::instance();
        ModalAnswerer answerer;
        bool shown = false;
        struct Broken : platform::Form {
            explicit Broken(bool &shown) : Form(QStringLiteral("B"), 100, 100)
            {
                OnCreate = [&shown] { shown = true; };
                throw platform::Failure("MediaError", "Unknown error code");
            }
        };
        bool later = false;
        const int exitCode = app.run([&] {
            app.createForm<Broken>(shown);
            later = true;
        });
        QCOMPARE(exitCode, 1);
        QVERIFY(!shown);
        QVERIFY(!later);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Application Error"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        const QRegularExpression text(
            QStringLiteral("^Exception MediaError in module test_platform at [0-9A-F]{8}\\.\nUnknown error code\\.$"));
        QVERIFY2(text.match(answerer.seen[0].text).hasMatch(), qPrintable(answerer.seen[0].text));
        // The address lies inside this program, where the failure was raised.
        const uint address = answerer.seen[0].text.mid(answerer.seen[0].text.indexOf(" at ") + 4, 8).toUInt(nullptr, 16);
        QVERIFY(address > 0 && address < 64u * 1024 * 1024);
    }

    // Moves go to the topmost shown control under the pointer; a left press
    // captures them until its release; a click is a left press and release
    // on the same label.
    void labelMouseRules_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("log");
        // Steps as MousePath.h reads them, and h: hide label A.
        // Each path starts with the pointer outside the window. A press or a
        // release away from the pointer's place first moves it there, as a real
        // mouse does.
        QTest::newRow("hover from label to label")
            << QStringList{"mA", "mB", "mbg"} << QStringList{"A.move", "B.move", "bg.move"};
        QTest::newRow("leaving the window reaches nothing")
            << QStringList{"mA", "mout"} << QStringList{"A.move"};
        QTest::newRow("left click")
            << QStringList{"mA", "pLA", "rLA"} << QStringList{"A.move", "A.downL", "A.click"};
        QTest::newRow("left press dragged off: moves stay with the label, no click")
            << QStringList{"pLA", "mbg", "mB", "mout", "rLbg"} << QStringList{"A.move", "A.downL", "A.move"};
        QTest::newRow("left press dragged off and back clicks")
            << QStringList{"pLA", "mbg", "mA", "rLA"} << QStringList{"A.move", "A.downL", "A.move", "A.click"};
        QTest::newRow("released on the other label: no click")
            << QStringList{"pLA", "mB", "rLB", "mbg"} << QStringList{"A.move", "A.downL", "A.move", "bg.move"};
        QTest::newRow("left press on the background lights no label")
            << QStringList{"pLbg", "mA", "mB", "rLB"} << QStringList{"bg.move", "bg.downL", "bg.move"};
        QTest::newRow("right press does not capture")
            << QStringList{"pRA", "mbg", "mB", "rRB"} << QStringList{"A.move", "A.downR", "bg.move", "B.move"};
        QTest::newRow("middle press does not capture")
            << QStringList{"pMA", "mbg", "rMbg"} << QStringList{"A.move", "A.downM", "bg.move"};
        QTest::newRow("right release on the label is no click")
            << QStringList{"pRA", "rRA"} << QStringList{"A.move", "A.downR"};
        QTest::newRow("double click: two presses, one click")
            << QStringList{"dA"} << QStringList{"A.move", "A.downL", "A.click", "A.downL"};
        QTest::newRow("a hidden label gets nothing; its place is background")
            << QStringList{"h", "mA", "pLA", "rLA"} << QStringList{"bg.move", "bg.downL", "bg.click"};
    }

    void labelMouseRules()
    {
        QFETCH(QStringList, path);
        QFETCH(QStringList, log);
        MouseBoard board;
        board.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board.form));
        QWindow *window = board.form.windowHandle();
        QTest::mouseMove(window, board.at("out"));
        board.log.clear();
        for (const QString &step : path) {
            if (step == "h")
                board.a->hide();
            else
                playMouseStep(window, step, [&board](const QString &place) { return board.at(place); });
        }
        QVERIFY2(board.log == log, qPrintable(board.log.join(' ')));
    }

    // A window's timers count from the moment the window is first on screen,
    // so nothing they do happens before a person can see it.
    void timersStartWhenTheWindowIsFirstExposed()
    {
        platform::Form form(QStringLiteral("T"), 50, 50);
        platform::Timer enabledAtCreation(&form, platform::qtTicks(), 10, true);
        platform::Timer enabledLater(&form, platform::qtTicks(), 10, false);
        platform::Timer neverEnabled(&form, platform::qtTicks(), 10, false);
        int early = 0, later = 0, never = 0;
        enabledAtCreation.OnTimer = [&early] { ++early; };
        enabledLater.OnTimer = [&later] { ++later; };
        neverEnabled.OnTimer = [&never] { ++never; };
        enabledLater.setEnabled(true);
        QTest::qWait(150);
        QCOMPARE(early, 0);
        QCOMPARE(later, 0);
        QVERIFY(enabledAtCreation.enabled());

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(early >= 3 && later >= 3);
        QCOMPARE(never, 0);

        // Once the window has been seen, enabling starts the timer at once,
        // also while the window is hidden.
        form.hide();
        neverEnabled.setEnabled(true);
        QTRY_VERIFY(never >= 3);
        enabledAtCreation.setEnabled(false);
        const int stopped = early;
        QTest::qWait(60);
        QCOMPARE(early, stopped);
    }

    void timerTicksWhileMessageBoxIsOpen()
    {
        platform::Form form(QStringLiteral("T"), 50, 50);
        platform::Timer timer(&form, platform::qtTicks(), 10, true);
        int ticks = 0;
        timer.OnTimer = [&ticks] { ++ticks; };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        int ticksWhenShown = -1;
        ModalAnswerer answerer(300);
        answerer.onShown = [&](QMessageBox *) { ticksWhenShown = ticks; };
        platform::showMessage(QStringLiteral("Počítač vzal sirek: 2"));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("test_platform"));
        QVERIFY2(ticks - ticksWhenShown >= 10, qPrintable(QString::number(ticks - ticksWhenShown)));
    }

    // A timer that ticks when asked ticks at the next point of its 10 ms grid
    // after each ask, once however often it was asked, and never unasked.
    void askedTimerTicksAtTheNextPoint_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("asksFromTicks");
        QTest::addColumn<QList<long>>("ticks");
        const auto steps = [](const char *line) { return QString::fromLatin1(line).split(' '); };
        QTest::newRow("never asked") << steps("show 1000") << 0 << QList<long>{};
        QTest::newRow("asked between two points") << steps("show 1003 ask 1000") << 0 << QList<long>{1010};
        QTest::newRow("asked on a point") << steps("show 1000 ask 1000") << 0 << QList<long>{1010};
        QTest::newRow("asked twice before a point") << steps("show 3 ask 4 ask 1000") << 0 << QList<long>{10};
        QTest::newRow("asked again after its tick") << steps("show 3 ask 20 ask 1000") << 0 << QList<long>{10, 30};
        QTest::newRow("asked by its own ticks") << steps("show 3 ask 1000") << 2 << QList<long>{10, 20, 30};
        QTest::newRow("asked before the window was seen") << steps("7 ask show 1000") << 0 << QList<long>{17};
        QTest::newRow("asked, then switched off") << steps("show 3 ask off 1000") << 0 << QList<long>{};
        QTest::newRow("asked while off, then on") << steps("show 3 off ask 1000 on 1000") << 0 << QList<long>{1013};
    }

    void askedTimerTicksAtTheNextPoint()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, asksFromTicks);
        QFETCH(QList<long>, ticks);
        AskedTimer board;
        board.asksFromTicks = asksFromTicks;
        board.play(steps);
        QCOMPARE(board.ticks, ticks);
        QCOMPARE(board.clock.nextTick(), std::nullopt);
    }

    // On Qt's clock too: nothing ticks unasked; an ask is served, also by a
    // tick that comes while the box that the last tick opened is on screen.
    void askedTimerOnQtsClock()
    {
        platform::Form form(QStringLiteral("T"), 50, 50);
        platform::Timer timer(&form, platform::qtTicks(), 10, true, platform::Timer::Ticking::WhenAsked);
        int ticks = 0;
        int underBox = 0;
        timer.OnTimer = [&] {
            ++ticks;
            underBox += QApplication::activeModalWidget() != nullptr ? 1 : 0;
            if (ticks == 1) {
                timer.askForTick();
                platform::showMessage(QStringLiteral("Počítač vzal sirek: 3"));
            }
        };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(100);
        QCOMPARE(ticks, 0);
        ModalAnswerer answerer(200);
        timer.askForTick();
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(ticks, 2);
        QCOMPARE(underBox, 1);
        QTest::qWait(100);
        QCOMPARE(ticks, 2);
    }

    // The message box is centred on the screen and wraps a long text within
    // half the screen's width; text is never read as markup.
    void messageBoxLayout()
    {
        QRect geometry;
        int textWidth = 0;
        ModalAnswerer answerer;
        answerer.onShown = [&](QMessageBox *box) {
            geometry = box->frameGeometry();
            textWidth = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->width();
        };
        const QString text = QStringLiteral("<b>Nová hra</b> ") + QString(QStringLiteral("sirka ")).repeated(80);
        platform::showMessage(text);
        QCOMPARE(answerer.seen[0].text, text);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY2(textWidth > 100 && textWidth <= screen.width() / 2, qPrintable(QString::number(textWidth)));
        QVERIFY(qAbs(geometry.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(geometry.center().y() - screen.center().y()) <= 1);
    }

    void messageBoxKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }

    // Enter and Esc both press the single "OK".
    void messageBoxKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        bool pressed = false;
        QTimer::singleShot(50, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            QCOMPARE(box->buttons().size(), 1);
            connect(box, &QMessageBox::buttonClicked, [&](QAbstractButton *) { pressed = true; });
            QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, Qt::Key(key),
                            Qt::KeyboardModifiers(modifiers));
        });
        QTimer safety;
        safety.setSingleShot(true);
        connect(&safety, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(0);
        });
        safety.start(1000);
        platform::showMessage(QStringLiteral("Vyhrál si, počítač musel vzít poslední sirku."));
        QVERIFY(pressed);
    }

    // Frame figures as a window manager publishes them: what no frame on the
    // screen could have counts as none, however it would overflow.
    void publishedFrame_data()
    {
        QTest::addColumn<QList<quint32>>("words"); // left, right, top, bottom
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QMargins>("frame");
        QTest::newRow("openbox") << QList<quint32>{1, 1, 20, 1} << true << QMargins(1, 20, 1, 1);
        QTest::newRow("none") << QList<quint32>{0, 0, 0, 0} << true << QMargins();
        QTest::newRow("three words") << QList<quint32>{1, 1, 20} << false << QMargins();
        QTest::newRow("100000") << QList<quint32>{100000, 100000, 100000, 100000} << false << QMargins();
        QTest::newRow("INT_MAX") << QList<quint32>{INT_MAX, INT_MAX, INT_MAX, INT_MAX} << false << QMargins();
        QTest::newRow("INT_MIN") << QList<quint32>{quint32(INT_MIN), 0, 0, 0} << false << QMargins();
        QTest::newRow("-1 as a word") << QList<quint32>{1, 1, 0xFFFFFFFF, 1} << false << QMargins();
        QTest::newRow("sum wraps") << QList<quint32>{0xFFFFFFFF, 2, 1, 1} << false << QMargins();
        QTest::newRow("as wide as the screen") << QList<quint32>{512, 512, 1, 1} << false << QMargins();
        QTest::newRow("just fits") << QList<quint32>{511, 512, 383, 384} << true << QMargins(511, 383, 512, 384);
    }

    void publishedFrame()
    {
        QFETCH(QList<quint32>, words);
        QFETCH(bool, taken);
        QFETCH(QMargins, frame);
        const std::vector<std::uint32_t> given(words.begin(), words.end());
        const std::optional<QMargins> read = platform::placement::publishedFrame(given, QSize(1024, 768));
        QCOMPARE(read.has_value(), taken);
        if (taken)
            QCOMPARE(*read, frame);
    }

    // Where the client area goes: the whole window centred on its monitor, or
    // where it is larger than the monitor, its frame's corner, and with it the
    // title bar, on the monitor; no figure overflows.
    void centredClient_data()
    {
        QTest::addColumn<QRect>("monitor");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QPoint>("place");
        const QRect screen(0, 0, 1024, 768);
        QTest::newRow("openbox") << screen << QSize(400, 300) << QMargins(1, 20, 1, 1) << QPoint(312, 243);
        QTest::newRow("no frame") << screen << QSize(400, 300) << QMargins() << QPoint(312, 234);
        QTest::newRow("right monitor") << QRect(1600, 0, 1600, 900) << QSize(400, 300) << QMargins(2, 29, 2, 2)
                                       << QPoint(2200, 313);
        QTest::newRow("left of the origin") << QRect(-1600, -900, 1600, 900) << QSize(400, 300) << QMargins()
                                            << QPoint(-1000, -600);
        QTest::newRow("scaled window, small screen") << QRect(0, 0, 640, 480) << QSize(700, 525)
                                                     << QMargins(1, 20, 1, 1) << QPoint(1, 20);
        QTest::newRow("too wide only") << QRect(0, 0, 640, 480) << QSize(700, 300) << QMargins(1, 20, 1, 1)
                                       << QPoint(1, 99);
        QTest::newRow("poisoned frame") << screen << QSize(400, 300) << QMargins(100000, 100000, 100000, 100000)
                                        << QPoint(312, 234);
        QTest::newRow("negative frame") << screen << QSize(400, 300) << QMargins(-500, -500, 0, 0)
                                        << QPoint(312, 234);
        QTest::newRow("INT_MAX client") << screen << QSize(INT_MAX, INT_MAX) << QMargins(1, 20, 1, 1)
                                        << QPoint(1, 20);
        QTest::newRow("negative client") << screen << QSize(-5, INT_MIN) << QMargins() << QPoint(512, 384);
        QTest::newRow("monitor at INT_MAX") << QRect(INT_MAX - 100, INT_MAX - 100, 100, 100) << QSize(10, 10)
                                            << QMargins() << QPoint(32767, 32767);
        QTest::newRow("monitor at INT_MIN") << QRect(INT_MIN, INT_MIN, 100, 100) << QSize(10, 10) << QMargins()
                                            << QPoint(-32768, -32768);
    }

    void centredClient()
    {
        QFETCH(QRect, monitor);
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(QPoint, place);
        QCOMPARE(platform::placement::centredClient(monitor, client, frame), place);
    }

    // A window that landed elsewhere is asked for again by what it missed;
    // a miss larger than the monitor is not followed.
    void correctedRequest_data()
    {
        QTest::addColumn<QPoint>("asked");
        QTest::addColumn<QPoint>("landed");
        QTest::addColumn<QPoint>("wanted");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QPoint>("next");
        QTest::newRow("fvwm3") << QPoint(312, 234) << QPoint(312, 243) << QPoint(312, 234) << true
                               << QPoint(312, 225);
        QTest::newRow("Window Maker") << QPoint(412, 284) << QPoint(413, 308) << QPoint(412, 284) << true
                                      << QPoint(411, 260);
        QTest::newRow("landed") << QPoint(10, 10) << QPoint(10, 10) << QPoint(10, 10) << true << QPoint(10, 10);
        QTest::newRow("far off") << QPoint(312, 234) << QPoint(32767, 32767) << QPoint(312, 234) << false
                                 << QPoint();
        QTest::newRow("INT_MIN and INT_MAX") << QPoint(INT_MIN, INT_MAX) << QPoint(INT_MAX, INT_MIN)
                                             << QPoint(INT_MIN, INT_MAX) << false << QPoint();
        QTest::newRow("clamped to X") << QPoint(32767, -32768) << QPoint(0, 0) << QPoint(1000, -700) << true
                                      << QPoint(32767, -32768);
    }

    void correctedRequest()
    {
        QFETCH(QPoint, asked);
        QFETCH(QPoint, landed);
        QFETCH(QPoint, wanted);
        QFETCH(bool, moved);
        QFETCH(QPoint, next);
        const std::optional<QPoint> found =
            platform::placement::correctedRequest(asked, landed, wanted, QSize(1024, 768));
        QCOMPARE(found.has_value(), moved);
        if (moved)
            QCOMPARE(*found, next);
    }

    // Where the window manager put a new window is learned as a rule only
    // when it is within the frame's size of where it was asked.
    void placementMiss_data()
    {
        QTest::addColumn<QPoint>("asked");
        QTest::addColumn<QPoint>("landed");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<bool>("learned");
        QTest::addColumn<QPoint>("miss");
        QTest::newRow("as asked") << QPoint(312, 243) << QPoint(312, 243) << QMargins(1, 20, 1, 1) << true << QPoint();
        QTest::newRow("frame's corner where asked") << QPoint(312, 234) << QPoint(313, 258) << QMargins(1, 24, 1, 9)
                                                    << true << QPoint(1, 24);
        QTest::newRow("half the borders' difference") << QPoint(312, 234) << QPoint(312, 243)
                                                      << QMargins(5, 23, 5, 5) << true << QPoint(0, 9);
        QTest::newRow("passing through the corner") << QPoint(431, 368) << QPoint(0, 0) << QMargins(0, 41, 0, 0)
                                                    << false << QPoint();
        QTest::newRow("a place of its own") << QPoint(412, 294) << QPoint(1, 43) << QMargins(1, 22, 1, 1) << false
                                            << QPoint();
        QTest::newRow("no frame, moved") << QPoint(312, 234) << QPoint(313, 234) << QMargins() << false << QPoint();
        QTest::newRow("INT_MIN and INT_MAX") << QPoint(INT_MIN, INT_MAX) << QPoint(INT_MAX, INT_MIN)
                                             << QMargins(INT_MAX, INT_MAX, INT_MAX, INT_MAX) << false << QPoint();
    }

    void placementMiss()
    {
        QFETCH(QPoint, asked);
        QFETCH(QPoint, landed);
        QFETCH(QMargins, frame);
        QFETCH(bool, learned);
        QFETCH(QPoint, miss);
        const std::optional<QPoint> found = platform::placement::placementMiss(asked, landed, frame);
        QCOMPARE(found.has_value(), learned);
        if (learned)
            QCOMPARE(*found, miss);
    }

    // Windows are centred when first shown and reopen where they were left.
    void windowPlacement()
    {
        platform::Form form(QStringLiteral("Pravidla"), 200, 200);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect screen = form.screen()->geometry();
        QVERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);
        QCOMPARE(form.size(), QSize(200, 200));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        form.move(30, 40);
        form.hide();
        form.show();
        QCOMPARE(form.pos(), QPoint(30, 40));
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.palette().color(QPalette::Window), QColor(0, 0, 0));
    }

    // Where windows draw their own title bar (native Wayland), the bar sits
    // above the content, shows the whole caption and offers only a close box.
    void ownTitleBar()
    {
        using platform::TitleBar;
        platform::Form form(QStringLiteral("Pravidla"), 200, 100);
        auto *label = new platform::Label(&form, 10, 20, QStringLiteral("Aaaa"), platform::windowsFont("Arial", 19), Qt::white);
        auto *bar = new TitleBar(&form);
        QPixmap icon(16, 16); // the bar draws whatever icon the window has
        icon.fill(Qt::red);
        form.setWindowIcon(icon);
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        for (int showing = 0; showing < 2; ++showing) {
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QCOMPARE(form.size(), QSize(200, 100 + TitleBar::Height));
            QCOMPARE(label->pos(), QPoint(10, 20 + TitleBar::Height));
            QCOMPARE(bar->geometry(), QRect(0, 0, 200, TitleBar::Height));
            form.hide();
        }
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The window's icon at the left, the caption whole and centred between
        // it and the close box at the right.
        const QImage look = bar->grab().toImage();
        const QColor barColour = look.pixelColor(60, 2);
        QList<int> inked;
        for (int x = 0; x < 200; ++x) {
            for (int y = 0; y < TitleBar::Height - 1; ++y) {
                if (look.pixelColor(x, y) != barColour) {
                    inked << x;
                    break;
                }
            }
        }
        const auto between = [&inked](int from, int to) {
            return std::count_if(inked.cbegin(), inked.cend(), [=](int x) { return x >= from && x < to; });
        };
        const int captionWidth = QFontMetrics(bar->font()).horizontalAdvance(form.windowTitle());
        QVERIFY(between(4, 20) > 10);               // the icon
        QVERIFY(between(20, 100 - captionWidth / 2 - 2) == 0);
        QVERIFY(between(100 - captionWidth / 2 - 2, 100 + captionWidth / 2 + 2) > captionWidth / 2);
        QVERIFY(between(100 + captionWidth / 2 + 2, 200 - 20) == 0);
        QVERIFY(between(200 - 20, 200 - 4) > 5);    // the close box's cross
        // A press on the bar away from the close box does not close the window.
        QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(30, 12));
        QVERIFY(form.isVisible());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(200 - 12, 12));
        QTRY_VERIFY(!form.isVisible());
    }

    // A box lays its content out below the bar and is wide enough for the
    // whole title beside the bar's close box.
    void ownTitleBarOnABox()
    {
        using platform::TitleBar;
        const QString title = QStringLiteral("Application Error");
        QMessageBox plain(QMessageBox::NoIcon, title, QStringLiteral("x"), QMessageBox::Ok);
        QMessageBox barred(QMessageBox::NoIcon, title, QStringLiteral("x"), QMessageBox::Ok);
        auto *bar = new TitleBar(&barred);
        plain.show();
        barred.show();
        QVERIFY(QTest::qWaitForWindowExposed(&barred));
        QCOMPARE(barred.height(), plain.height() + TitleBar::Height);
        QCOMPARE(bar->geometry(), QRect(0, 0, barred.width(), TitleBar::Height));
        QVERIFY(barred.width() >= QFontMetrics(bar->font()).horizontalAdvance(title) + 2 * (16 + 2 * 4));
        plain.hide();
        barred.hide();
    }

    void windowsFaces_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<bool>("bold");
        QTest::newRow("Arial") << "Arial" << false;
        QTest::newRow("System bold") << "System" << true;
        QTest::newRow("MS Sans Serif") << "MS Sans Serif" << false;
    }

    // Each face resolves to Liberation Sans, in which every Czech letter exists.
    void windowsFaces()
    {
        QFETCH(QString, face);
        QFETCH(bool, bold);
        const QFont font = platform::windowsFont(face, 13, bold);
        const QFontInfo info(font);
        QCOMPARE(info.family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(info.bold(), bold);
        QCOMPARE(info.pixelSize(), 13);
        const QFontMetrics metrics(font);
        for (const QChar c : QStringLiteral("áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ"))
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
    }

    void labelSizesToItsText()
    {
        platform::Form form(QStringLiteral("L"), 400, 300);
        platform::Label label(&form, 16, 272, QStringLiteral("Nová hra"), platform::windowsFont("System", 13, true), Qt::white);
        form.show(); // a label measures its text once it shows
        const QSize single = label.size();
        QVERIFY(single.width() > 40 && single.width() < 75);
        QVERIFY(single.height() >= 13 && single.height() <= 18);
        label.setText(QStringLiteral("Nová hra a ještě víc"));
        QVERIFY(label.width() > single.width());
        label.setWordWrap(60);
        QVERIFY(label.width() <= 60);
        QVERIFY(label.height() >= 2 * single.height());
    }
};

// The child of afterFirstFrame: builds the given number of windows, and says
// when what waited for the first frame ran.
static int afterFirstFrameChild(int argc, char *argv[])
{
    Application app(argc, argv);
    struct PaintSeen : QObject {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    } seen;
    int calls = 0;
    int callsWhileBuilt = -1;
    bool paintedBefore = false;
    bool quit = false;
    bool beforeQuit = false;
    // Before the half second after which the call would run anyway.
    QTimer::singleShot(300, &app, [&] {
        quit = true;
        app.quit();
    });
    app.run([&] {
        app.afterFirstFrame([&] {
            ++calls;
            paintedBefore = seen.painted;
            beforeQuit = !quit;
        });
        for (int i = 0; i < std::atoi(argv[2]); ++i)
            app.createForm<platform::Form>(QStringLiteral("Okno"), 100, 100)->installEventFilter(&seen);
        callsWhileBuilt = calls;
    });
    std::printf("calls %d, while built %d, painted before %d, before quit %d\n", calls, callsWhileBuilt,
                int(paintedBefore), int(beforeQuit));
    return 0;
}

// The child of mainWindowShownBeforeItsControls: a main window of three
// controls, one hidden as it is built; says what was shown in which order, and
// which controls the window's first frame had.
static int shownBeforeControlsChild(int argc, char *argv[])
{
    Application app(argc, argv);
    struct Order : QObject {
        QStringList seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            const auto *widget = static_cast<QWidget *>(watched);
            if (event->type() == QEvent::Show)
                seen << widget->objectName() + " shown";
            if (event->type() == QEvent::Paint && widget->isWindow() && !seen.back().startsWith("painted")) {
                QString controls = "painted with";
                for (const QWidget *control : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    controls += ' ' + control->objectName() + (control->isVisible() ? "+" : "-");
                seen << controls;
            }
            return false;
        }
    } order;
    struct WithControls : platform::Form {
        explicit WithControls(QObject &watcher) : Form(QStringLiteral("Hlavní"), 100, 100)
        {
            setObjectName("window");
            installEventFilter(&watcher);
            for (const char *name : {"first", "hidden", "last"}) {
                auto *control = new QWidget(this);
                control->setObjectName(name);
                control->installEventFilter(&watcher);
            }
            findChild<QWidget *>("hidden")->hide();
        }
    };
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    app.run([&] { app.createForm<WithControls>(order); });
    std::printf("%s\n", qPrintable(order.seen.join(", ")));
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--after-first-frame") == 0)
        return afterFirstFrameChild(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--shown-before-controls") == 0)
        return shownBeforeControlsChild(argc, argv);
    Application app(argc, argv);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_platform.moc"
