// How long the game takes to show its main window: the time from starting the
// process to the window's first paint, for the game and, as the baseline in
// the same run, for a bare Qt window of the same size. Each start is a process
// of its own, headless; the medians and their ratio are printed.
#include "Application.h"
#include "ClockRandom.h"
#include "Program.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Reports the first paint of a window on standard output and ends the program.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            std::puts("painted");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

int bareWindow(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(400, 300);
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}

int fullGame(int argc, char *argv[])
{
    platform::Application app(argc, argv);
    game::ClockRandom random;
    FirstPaint firstPaint;
    return app.run([&] {
        createForms(app, random);
        Form1->installEventFilter(&firstPaint);
    });
}

double startMs(const QString &mode)
{
    QProcess child;
    child.setWorkingDirectory(QStringLiteral(PELMORA_SOURCE_DIR));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    child.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {mode});
    while (!child.canReadLine() && child.waitForReadyRead(10000)) {
    }
    const double elapsed = clock.nsecsElapsed() / 1e6;
    if (!child.readLine().startsWith("painted"))
        qFatal("%s did not paint: %s", qPrintable(mode), child.readAllStandardError().constData());
    child.waitForFinished(10000);
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == "--bare")
        return bareWindow(argc, argv);
    if (mode == "--game")
        return fullGame(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = 15;
    std::vector<double> bare;
    std::vector<double> full;
    startMs("--game"); // warm the file cache for both
    startMs("--bare");
    for (int i = 0; i < runs; ++i) {
        bare.push_back(startMs("--bare"));
        full.push_back(startMs("--game"));
    }
    std::printf("first paint, median of %d starts: bare Qt window %.1f ms, Pelmora %.1f ms, ratio %.2f\n", runs,
                median(bare), median(full), median(full) / median(bare));
    return 0;
}
