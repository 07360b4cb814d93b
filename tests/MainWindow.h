// The main window as the tests build it: in a working directory with its own
// copy of the data, on a clock moved by hand, with players that only count.
#pragma once

#include "Application.h"
#include "DataDir.h"
#include "ManualClock.h"
#include "RecordingPlayers.h"
#include "ScriptedRandom.h"
#include "Unit1.h"

#include <QTest>
#include <memory>

// A main window built in a working directory with its own copy of the data,
// which a test may change before it opens the window. Its timers tick on a
// clock that the test moves on; its players only count what they are asked.
struct MainWindow {
    DataDir data;
    ScriptedRandom random;
    ManualClock clock;
    RecordingPlayers players;
    std::unique_ptr<TForm1> form;

    // Puts bytes in place of a data file; "-" takes the file away.
    void replaceData(const QString &name, const QByteArray &bytes) const
    {
        if (bytes == "-")
            data.remove(name);
        else
            data.write(name, bytes);
    }

    TForm1 *open()
    {
        data.enter();
        form = std::make_unique<TForm1>(random, clock, players);
        platform::Application::guard(form->OnCreate);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("the main window was never exposed");
        return form.get();
    }

    // The opening's thirty-one ticks, from the window's first exposure.
    void finishOpening() { clock.advance(31 * 50); }
};
