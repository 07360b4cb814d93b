// How the rules box copes with large texts: the time to load a rules file and
// paint the box, the time for 400 caret moves (100 Page Down, 300 Down, each
// painted), and the peak memory, for texts of several shapes up to the box's
// 16 MiB capacity. The baseline in the same run is 1 MiB of short words in
// lines of 60 characters; every case runs in a process of its own, three
// times, and the medians and their ratios to the baseline are printed.
#include "Application.h"
#include "Unit3.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr qsizetype MiB = 1024 * 1024;

QByteArray repeated(const QByteArray &piece, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + piece.size());
    while (bytes.size() < size)
        bytes += piece;
    bytes.truncate(size);
    return bytes;
}

struct Case {
    const char *name;
    std::function<QByteArray()> text;
};

const std::vector<Case> cases{
    {"1 MiB of short words in lines (baseline)",
     [] { return repeated("slovo a dal\x9A\xEDm slovo p\xF8\xEDli\x9A dlouh\xE9 a je\x9At\xEC jedno k tomu\r\n", MiB); }},
    {"1 MiB, one line without spaces", [] { return QByteArray(MiB, 'x'); }},
    {"1 MiB, one line of words", [] { return repeated("slovo p\xF8\xEDli\x9A dlouh\xE9 a ", MiB); }},
    {"16 MiB, one line without spaces", [] { return QByteArray(16 * MiB, 'x'); }},
    {"16 MiB, one line of words", [] { return repeated("slovo p\xF8\xEDli\x9A dlouh\xE9 a ", 16 * MiB); }},
    {"16 MiB of one-letter lines", [] { return repeated("a\r\n", 16 * MiB); }},
    {"16 MiB of empty lines", [] { return repeated("\r\n", 16 * MiB); }},
};

// One case, in this process: prints "open_ms scroll_ms peak_kb".
int runCase(int argc, char *argv[], const Case &which)
{
    platform::Application app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile file(QStringLiteral("pravidla.dat"));
    if (!file.open(QIODevice::WriteOnly) || file.write(which.text()) < 0)
        qFatal("cannot write the rules file");
    file.close();

    TForm3 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("the rules window did not show");
    platform::Memo *memo = form.Memo1;
    memo->setFocus();

    QElapsedTimer clock;
    clock.start();
    memo->loadFromFile(QStringLiteral("pravidla.dat"));
    memo->viewport()->repaint();
    const double openMs = clock.nsecsElapsed() / 1e6;

    clock.restart();
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(memo, Qt::Key_PageDown);
        memo->viewport()->repaint();
    }
    for (int i = 0; i < 300; ++i) {
        QTest::keyClick(memo, Qt::Key_Down);
        memo->viewport()->repaint();
    }
    const double scrollMs = clock.nsecsElapsed() / 1e6;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.1f %.1f %ld\n", openMs, scrollMs, usage.ru_maxrss);
    return 0;
}

struct Result {
    double openMs;
    double scrollMs;
    double peakMb;
};

Result measure(int index)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::number(index)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        qFatal("case %d failed: %s", index, child.readAllStandardError().constData());
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    return {fields.value(0).toDouble(), fields.value(1).toDouble(), fields.value(2).toDouble() / 1024};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1)
        return runCase(argc, argv, cases.at(std::stoul(argv[1])));

    QCoreApplication app(argc, argv);
    const int runs = 3;
    std::printf("%-42s %9s %7s %10s %7s %8s\n", "rules text", "open ms", "ratio", "400 keys ms", "ratio", "peak MB");
    double baseOpen = 0;
    double baseScroll = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<double> open;
        std::vector<double> scroll;
        std::vector<double> peak;
        for (int run = 0; run < runs; ++run) {
            const Result result = measure(int(i));
            open.push_back(result.openMs);
            scroll.push_back(result.scrollMs);
            peak.push_back(result.peakMb);
        }
        if (i == 0) {
            baseOpen = median(open);
            baseScroll = median(scroll);
        }
        std::printf("%-42s %9.1f %7.2f %10.1f %7.2f %8.0f\n", cases[i].name, median(open), median(open) / baseOpen,
                    median(scroll), median(scroll) / baseScroll, median(peak));
    }
    return 0;
}
