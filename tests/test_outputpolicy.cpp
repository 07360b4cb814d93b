// The sound output's policy on a clock moved by hand: when the device opens,
// is kept, is replaced and closes. Each row is what the output's thread sees
// at each look, and what the policy must answer.
#include "OutputPolicy.h"

#include <QtTest>

#include <optional>
#include <vector>

using namespace sound;

namespace {

// What the output's thread sees, on the hand-moved clock: the sound the
// device has been handed since it opened, and when it last asked, in ms.
struct Sight {
    bool asked = false;
    bool sounding = false;
    bool lost = false;
    int handed = 0;
    int askedAt = 0;
};

struct Look {
    int at;                   // ms on the hand-moved clock
    Sight seen;
    Action action;
    std::optional<int> wake;  // ms; none: only a request wakes the output
    Device got = Device::Closed; // what an Open or a Reopen gave
};

using Looks = std::vector<Look>;

Sight asked(int handed = 0, int askedAt = 0)
{
    return {true, true, false, handed, askedAt};
}
Sight sounding(int handed, int askedAt)
{
    return {false, true, false, handed, askedAt};
}
Sight quiet(int handed, int askedAt)
{
    return {false, false, false, handed, askedAt};
}
Sight lost(bool due)
{
    return {false, due, true, 0, 0};
}

const char *name(Action action)
{
    switch (action) {
    case Action::Wait:
        return "Wait";
    case Action::Open:
        return "Open";
    case Action::Reopen:
        return "Reopen";
    case Action::Close:
        return "Close";
    }
    return "?";
}

} // namespace

Q_DECLARE_METATYPE(Looks)

class TestOutputPolicy : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<Looks>("looks");
        const auto Real = Device::Real;
        const auto StandIn = Device::StandIn;
        const auto None = std::nullopt;
        const int idle = int(IdleClose.count());
        const int look = int(LookAgain.count());
        const int stall = int(StallLimit.count());
        const int first = int(FirstBufferLimit.count());
        const int retry = int(RealRetry.count());

        QTest::newRow("closed and nothing asked: asleep until a request")
            << Looks{{0, quiet(0, 0), Action::Wait, None}, {5000, quiet(0, 0), Action::Wait, None}};
        QTest::newRow("a request opens the device; it closes a while after the sound was last seen")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {0, sounding(0, 0), Action::Wait, look},
                     {250, sounding(250, 240), Action::Wait, 250 + look},
                     {400, quiet(400, 390), Action::Wait, 250 + idle},
                     {250 + idle - 1, quiet(1000, 990), Action::Wait, 250 + idle},
                     {250 + idle, quiet(1050, 1045), Action::Close, None},
                     {5000, quiet(0, 0), Action::Wait, None}};
        QTest::newRow("a request in the quiet keeps the device open")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, quiet(100, 95), Action::Wait, idle},
                     {idle - 100, asked(idle - 100, idle - 105), Action::Wait, idle - 100 + look},
                     {idle, sounding(idle, idle - 5), Action::Wait, idle + look},
                     {idle + 100, quiet(idle + 100, idle + 95), Action::Wait, 2 * idle},
                     {2 * idle, quiet(2 * idle, 2 * idle - 5), Action::Close, None}};
        // Asked at its pace, up to 215 ms, then again up to 315 ms: the
        // server has played all it was handed by then.
        QTest::newRow("a device that stops asking while sound is due is replaced once all it was handed has played")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, sounding(120, 95), Action::Wait, 100 + look},
                     {200, sounding(220, 195), Action::Wait, 200 + look},
                     {300, sounding(220, 195), Action::Wait, 300 + look},
                     {315 + stall - 1, sounding(220, 195), Action::Wait, 315 + stall},
                     {315 + stall, sounding(220, 195), Action::Reopen, None, Real},
                     {325 + stall, sounding(23, 320 + stall), Action::Wait, 325 + stall + look}};
        QTest::newRow("a device that stops asking in the quiet is only closed when due")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, quiet(100, 95), Action::Wait, idle},
                     {idle, quiet(100, 95), Action::Close, None}};
        // A null sink with nothing else on it sleeps in blocks of up to two
        // seconds; the stream it takes meanwhile waits for the block's end.
        QTest::newRow("an idle sink takes the first buffer and then asks for nothing for two seconds: kept")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {0, sounding(23, 0), Action::Wait, look},
                     {1000, sounding(23, 0), Action::Wait, 1000 + look},
                     {1900, sounding(23, 0), Action::Wait, 1900 + look},
                     {2000, sounding(46, 1990), Action::Wait, 2000 + look},
                     {2100, sounding(146, 2090), Action::Wait, 2100 + look},
                     {2600, sounding(646, 2590), Action::Wait, 2600 + look}};
        QTest::newRow("a first fill seen over two looks is not yet the server's pace")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {0, sounding(23, 0), Action::Wait, look},
                     {100, sounding(46, 2), Action::Wait, 100 + look},
                     {1500, sounding(46, 2), Action::Wait, 1500 + look},
                     {first - 50, sounding(46, 2), Action::Wait, first},
                     {first, sounding(46, 2), Action::Reopen, None, Real}};
        QTest::newRow("a device that never asks is replaced three seconds after it opened")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {250, sounding(0, 0), Action::Wait, 250 + look},
                     {first - 100, sounding(0, 0), Action::Wait, first},
                     {first, sounding(0, 0), Action::Reopen, None, Real},
                     {first + 100, sounding(100, first + 95), Action::Wait, first + 100 + look}};
        // Paced, then two seconds at once: it need not ask again until they
        // have nearly played, at 2295 ms.
        QTest::newRow("a sink that takes a large buffer at once and then asks for nothing is kept while it plays it")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, sounding(100, 95), Action::Wait, 100 + look},
                     {200, sounding(200, 195), Action::Wait, 200 + look},
                     {300, sounding(2200, 295), Action::Wait, 300 + look},
                     {2000, sounding(2200, 295), Action::Wait, 2000 + look},
                     {2700, sounding(2200, 295), Action::Wait, 2295 + stall},
                     {2295 + stall, sounding(2200, 295), Action::Reopen, None, Real}};
        QTest::newRow("a device reported lost is replaced while sound is due")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, sounding(100, 95), Action::Wait, 100 + look},
                     {200, lost(true), Action::Reopen, None, StandIn},
                     {210, sounding(5, 205), Action::Wait, 210 + look}};
        QTest::newRow("a device reported lost in the quiet is closed")
            << Looks{{0, asked(), Action::Open, None, Real}, {500, lost(false), Action::Close, None}};
        QTest::newRow("on the stand-in, the real device is tried again and again while sound is due")
            << Looks{{0, asked(), Action::Open, None, StandIn},
                     {250, sounding(250, 245), Action::Wait, 250 + look},
                     {retry - 50, sounding(retry - 50, retry - 55), Action::Wait, retry},
                     {retry, sounding(retry, retry - 5), Action::Reopen, None, StandIn},
                     {2 * retry - 50, sounding(retry - 50, 2 * retry - 55), Action::Wait, 2 * retry},
                     {2 * retry, sounding(retry, 2 * retry - 5), Action::Reopen, None, Real},
                     {2 * retry + 250, sounding(250, 2 * retry + 245), Action::Wait, 2 * retry + 250 + look}};
        QTest::newRow("on the stand-in in the quiet, no real device is tried: it closes")
            << Looks{{0, asked(), Action::Open, None, StandIn},
                     {200, quiet(200, 195), Action::Wait, idle},
                     {idle, quiet(idle, idle - 5), Action::Close, None}};
        QTest::newRow("no device at all: closed again, and only a request tries again")
            << Looks{{0, asked(), Action::Open, None, Device::Closed},
                     {0, sounding(0, 0), Action::Wait, None},
                     {3000, asked(), Action::Open, None, Real}};
    }

    void answers()
    {
        QFETCH(Looks, looks);
        const OutputTime origin = OutputTime{} + std::chrono::hours(1);
        OutputState state;
        for (std::size_t i = 0; i < looks.size(); ++i) {
            const Look &look = looks[i];
            const OutputTime now = origin + std::chrono::milliseconds(look.at);
            const Seen seen{look.seen.asked, look.seen.sounding, look.seen.lost,
                            std::chrono::milliseconds(look.seen.handed),
                            origin + std::chrono::milliseconds(look.seen.askedAt)};
            const Step step = decide(state, seen, now);
            const QByteArray where = "look " + QByteArray::number(qsizetype(i)) + " at " + QByteArray::number(look.at)
                                     + " ms";
            QVERIFY2(step.action == look.action,
                     where + ": " + name(step.action) + " where " + name(look.action) + " was due");
            const std::optional<int> wake =
                step.wake ? std::optional<int>(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       *step.wake - origin)
                                                       .count()))
                          : std::nullopt;
            QVERIFY2(wake == look.wake, where + ": wakes at " + (wake ? QByteArray::number(*wake) : "no time"));
            state = step.state;
            if (step.action == Action::Open || step.action == Action::Reopen)
                state = opened(state, look.got, now);
            if (step.action == Action::Close)
                state = opened(state, Device::Closed, now);
        }
    }
};

QTEST_GUILESS_MAIN(TestOutputPolicy)
#include "test_outputpolicy.moc"
