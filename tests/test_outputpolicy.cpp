// The sound output's policy on a clock moved by hand: when each stream's
// device opens, is kept, is replaced and closes. Each row is what the
// output's thread sees at each look, and what the policy must answer.
#include "OutputPolicy.h"

#include <QtTest>

#include <array>
#include <optional>
#include <vector>

using namespace sound;

namespace {

std::size_t index(Stream stream)
{
    return std::size_t(stream);
}

// What the output's thread sees of a stream, on the hand-moved clock: the
// sound the device has been handed since it opened, when it last asked and
// how much, in ms; a last ask of -1: all that was handed since the last look.
struct Sight {
    bool asked = false;
    bool sounding = false;
    bool lost = false;
    int handed = 0;
    int askedAt = 0;
    int last = -1;
};

// One look at both streams: the music's first, then the clicks'.
struct Look {
    int at;                   // ms on the hand-moved clock
    Sight seen;
    Action action;
    std::optional<int> wake;  // ms; none: only a message wakes the output
    Device got = Device::Closed; // what an Open or a Reopen gave
    Sight clicks{};
    Action clicksAction = Action::Wait;
    Device clicksGot = Device::Closed;
};

using Looks = std::vector<Look>;

Sight asked(int handed = 0, int askedAt = 0)
{
    return {true, true, false, handed, askedAt};
}
Sight sounding(int handed, int askedAt, int last = -1)
{
    return {false, true, false, handed, askedAt, last};
}
Sight quiet(int handed, int askedAt, int last = -1)
{
    return {false, false, false, handed, askedAt, last};
}
// The music's device, opened at 0 ms, took a first fill of 186 ms at 5 ms,
// and has asked in pieces of 20 ms ever since.
Sight firstFill()
{
    return sounding(186, 5, 186);
}
Sight playing(int at)
{
    return sounding(at + 181, at - 5, 20);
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
    // Reached only by a value outside the enumerators. Having no default case lets a compiler warn
    // when a new Action is not named here.
    return "?";
}

} // namespace

// Lets Qt Test store a Looks in a table column. The macro specialises a Qt template, so it must
// stand outside any namespace.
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
        const auto Wait = Action::Wait;
        const int idle = int(IdleClose.count());
        const int stall = int(StallLimit.count());
        const int first = int(FirstBufferLimit.count());
        const int retry = int(RealRetry.count());

        QTest::newRow("closed and nothing asked: asleep until a request")
            << Looks{{0, quiet(0, 0), Wait, None}, {5000, quiet(0, 0), Wait, None}};
        // The quiet is first seen at 400 ms: the device's thread wakes the
        // output's as a sound runs out.
        QTest::newRow("a request opens the device; it closes a while after the quiet was first seen")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {0, sounding(0, 0), Wait, first},
                     {250, sounding(250, 240), Wait, first},
                     {400, quiet(400, 390), Wait, 400 + idle},
                     {400 + idle - 1, quiet(1000, 990), Wait, 400 + idle},
                     {400 + idle, quiet(1050, 1045), Action::Close, None},
                     {5000, quiet(0, 0), Wait, None}};
        // The asks of 600 ms at 695 ms and 100 ms more: played by 1295 ms, then 1395 ms.
        QTest::newRow("a request in the quiet keeps the device open")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, quiet(100, 95), Wait, idle},
                     {idle - 100, asked(idle - 100, idle - 105), Wait, 1295 + stall},
                     {idle, sounding(idle, idle - 5), Wait, 1395 + stall},
                     {idle + 100, quiet(idle + 100, idle + 95), Wait, idle + 100 + idle},
                     {2 * idle + 100, quiet(2 * idle, 2 * idle - 5), Action::Close, None}};
        // Asked at its pace, up to 215 ms, then again up to 315 ms: the
        // server has played all it was handed by then.
        QTest::newRow("a device that stops asking while sound is due is replaced once all it was handed has played")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, sounding(120, 95), Wait, first},
                     {200, sounding(220, 195), Wait, 315 + stall},
                     {300, sounding(220, 195), Wait, 315 + stall},
                     {315 + stall - 1, sounding(220, 195), Wait, 315 + stall},
                     {315 + stall, sounding(220, 195), Action::Reopen, None, Real},
                     {325 + stall, sounding(23, 320 + stall), Wait, 315 + stall + first}};
        // Seen only every few seconds, the asks since the last look are
        // known by their sum and the last one: all of it plays after what
        // was handed before. Asks at its pace up to 3400 ms, then none.
        QTest::newRow("a device that stops asking is replaced half a second after its sound, however seldom it is seen")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {5, firstFill(), Wait, first},
                     {first, playing(first), Wait, first + 186 + stall},
                     {first + 186 + stall, sounding(3400 + 181, 3395, 20), Wait, 3586 + stall},
                     {3586 + stall, sounding(3400 + 181, 3395, 20), Action::Reopen, None, Real}};
        QTest::newRow("a device that stops asking in the quiet is only closed when due")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, quiet(100, 95), Wait, idle},
                     {idle, quiet(100, 95), Action::Close, None}};
        // A null sink with nothing else on it sleeps in blocks of up to two
        // seconds; the stream it takes meanwhile waits for the block's end.
        QTest::newRow("an idle sink takes the first buffer and then asks for nothing for two seconds: kept")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {0, sounding(23, 0), Wait, first},
                     {1000, sounding(23, 0), Wait, first},
                     {1900, sounding(23, 0), Wait, first},
                     {2000, sounding(46, 1990), Wait, 2013 + stall},
                     {2100, sounding(146, 2090), Wait, 2190 + stall},
                     {2600, sounding(646, 2590), Wait, 3090 + stall}};
        QTest::newRow("a first fill seen over two looks is not yet the server's pace")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {0, sounding(23, 0), Wait, first},
                     {100, sounding(46, 2), Wait, first},
                     {1500, sounding(46, 2), Wait, first},
                     {first, sounding(46, 2), Action::Reopen, None, Real}};
        QTest::newRow("a device that never asks is replaced three seconds after it opened")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {250, sounding(0, 0), Wait, first},
                     {first - 100, sounding(0, 0), Wait, first},
                     {first, sounding(0, 0), Action::Reopen, None, Real},
                     {first + 100, sounding(100, first + 95), Wait, 2 * first}};
        // Paced, then two seconds at once: it need not ask again until they
        // have nearly played, at 2295 ms.
        QTest::newRow("a sink that takes a large buffer at once and then asks for nothing is kept while it plays it")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, sounding(100, 95), Wait, first},
                     {200, sounding(200, 195), Wait, 295 + stall},
                     {300, sounding(2200, 295), Wait, 2295 + stall},
                     {2000, sounding(2200, 295), Wait, 2295 + stall},
                     {2295 + stall, sounding(2200, 295), Action::Reopen, None, Real}};
        QTest::newRow("a device reported lost is replaced while sound is due")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, sounding(100, 95), Wait, first},
                     {200, lost(true), Action::Reopen, None, StandIn},
                     {210, sounding(5, 205), Wait, 200 + retry}};
        QTest::newRow("a device reported lost in the quiet is closed")
            << Looks{{0, asked(), Action::Open, None, Real}, {500, lost(false), Action::Close, None}};
        QTest::newRow("on the stand-in, the real device is tried again and again while sound is due")
            << Looks{{0, asked(), Action::Open, None, StandIn},
                     {250, sounding(250, 245), Wait, retry},
                     {retry - 50, sounding(retry - 50, retry - 55), Wait, retry},
                     {retry, sounding(retry, retry - 5), Action::Reopen, None, StandIn},
                     {2 * retry - 50, sounding(retry - 50, 2 * retry - 55), Wait, 2 * retry},
                     {2 * retry, sounding(retry, 2 * retry - 5), Action::Reopen, None, Real},
                     {2 * retry + 250, sounding(250, 2 * retry + 245), Wait, 2 * retry + first}};
        QTest::newRow("on the stand-in in the quiet, no real device is tried: it closes")
            << Looks{{0, asked(), Action::Open, None, StandIn},
                     {200, quiet(200, 195), Wait, idle},
                     {idle, quiet(idle, idle - 5), Action::Close, None}};
        QTest::newRow("no device at all: closed again, and only a request tries again")
            << Looks{{0, asked(), Action::Open, None, Device::Closed},
                     {0, sounding(0, 0), Wait, None},
                     {3000, asked(), Action::Open, None, Real}};

        // The click of 300 ms asked at 1000 ms, the music playing on.
        QTest::newRow("a click opens the clicks' device, which closes after the click while the music plays on")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {5, firstFill(), Wait, first},
                     {1000, playing(1000), Wait, 1000 + 186 + stall, Real, asked(), Action::Open, Real},
                     {1010, playing(1010), Wait, 1010 + 186 + stall, Real, sounding(46, 1010, 46)},
                     {1300, playing(1300), Wait, 1300 + 186 + stall, Real, quiet(346, 1295, 46)},
                     {1986, playing(1986), Wait, 1300 + idle, Real, quiet(346, 1295, 46)},
                     {1300 + idle, playing(2100), Wait, 2100 + 186 + stall, Real, quiet(346, 1295, 46), Action::Close},
                     {2200, playing(2200), Wait, 2200 + 186 + stall}};
        // Both devices are on SDL's one driver: the other is replaced too.
        QTest::newRow("the music's device lost while a click sounds: both are replaced")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {5, firstFill(), Wait, first},
                     {1000, playing(1000), Wait, 1000 + 186 + stall, Real, asked(), Action::Open, Real},
                     {1010, lost(true), Action::Reopen, None, Real, sounding(46, 1010, 46), Action::Reopen, Real},
                     {1020, sounding(186, 1015, 186), Wait, 1010 + first, Real, sounding(46, 1015, 46)}};
        QTest::newRow("the music's device lost after the click: it is replaced, the clicks' closed")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {5, firstFill(), Wait, first},
                     {1000, playing(1000), Wait, 1000 + 186 + stall, Real, asked(), Action::Open, Real},
                     {1010, playing(1010), Wait, 1010 + 186 + stall, Real, sounding(46, 1010, 46)},
                     {1300, playing(1300), Wait, 1300 + 186 + stall, Real, quiet(346, 1295, 46)},
                     {1400, lost(true), Action::Reopen, None, Real, quiet(346, 1295, 46), Action::Close},
                     {1410, sounding(186, 1405, 186), Wait, 1400 + first}};
        QTest::newRow("the clicks' device that stops asking is replaced, and the music's with it")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {5, firstFill(), Wait, first},
                     {1000, playing(1000), Wait, 1000 + 186 + stall, Real, asked(), Action::Open, Real},
                     {1010, playing(1010), Wait, 1010 + 186 + stall, Real, sounding(46, 1010, 46)},
                     {1100, playing(1100), Wait, 1056 + 46 + stall, Real, sounding(92, 1056, 46)},
                     {1056 + 46 + stall, playing(1602), Action::Reopen, None, StandIn, sounding(92, 1056, 46),
                      Action::Reopen, StandIn}};
    }

    void answers()
    {
        QFETCH(Looks, looks);
        const OutputTime origin = OutputTime{} + std::chrono::hours(1);
        OutputState state;
        std::array<int, StreamCount> handedBefore{};
        for (std::size_t i = 0; i < looks.size(); ++i) {
            const Look &look = looks[i];
            const OutputTime now = origin + std::chrono::milliseconds(look.at);
            const std::array<const Sight *, StreamCount> sights{&look.seen, &look.clicks};
            Seen seen;
            for (std::size_t stream = 0; stream < seen.size(); ++stream) {
                const Sight &sight = *sights[stream];
                if (state[stream].device == Device::Closed)
                    handedBefore[stream] = 0;
                const int last = sight.last >= 0 ? sight.last : sight.handed - handedBefore[stream];
                seen[stream] = {sight.asked,
                                sight.sounding,
                                sight.lost,
                                std::chrono::milliseconds(sight.handed),
                                origin + std::chrono::milliseconds(sight.askedAt),
                                std::chrono::milliseconds(last)};
                handedBefore[stream] = sight.handed;
            }
            const Step step = decide(state, seen, now);
            const QByteArray where = "look " + QByteArray::number(qsizetype(i)) + " at " + QByteArray::number(look.at)
                                     + " ms";
            const std::array<Action, StreamCount> actions{look.action, look.clicksAction};
            const std::array<Device, StreamCount> got{look.got, look.clicksGot};
            for (std::size_t stream = 0; stream < actions.size(); ++stream) {
                const QByteArray which = stream == index(Stream::Music) ? " (music)" : " (clicks)";
                QVERIFY2(step.actions[stream] == actions[stream], where + which + ": " + name(step.actions[stream])
                                                                      + " where " + name(actions[stream])
                                                                      + " was due");
            }
            const std::optional<int> wake =
                step.wake ? std::optional<int>(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       *step.wake - origin)
                                                       .count()))
                          : std::nullopt;
            QVERIFY2(wake == look.wake, where + ": wakes at " + (wake ? QByteArray::number(*wake) : "no time"));
            state = step.state;
            for (std::size_t stream = 0; stream < actions.size(); ++stream) {
                if (step.actions[stream] == Action::Open || step.actions[stream] == Action::Reopen) {
                    state[stream] = opened(state[stream], got[stream], now);
                    handedBefore[stream] = 0;
                }
                if (step.actions[stream] == Action::Close)
                    state[stream] = opened(state[stream], Device::Closed, now);
            }
        }
    }
};

// Makes a main without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestOutputPolicy)
#include "test_outputpolicy.moc"
