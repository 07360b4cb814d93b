// The sound output's policy on a clock moved by hand: when the device opens,
// is kept, is replaced and closes. Each row is what the output's thread sees
// at each look, and what the policy must answer.
#include "OutputPolicy.h"

#include <QtTest>

#include <optional>
#include <vector>

using namespace sound;

namespace {

// One step of a row: at and seen go into the policy, action and wake must come out, and got is fed
// back as the result of opening.
struct Look {
    int at;                   // ms on the hand-moved clock
    Seen seen;
    Action action;
    std::optional<int> wake;  // ms; none: only a request wakes the output
    // Read only after Open or Reopen; after Close the test reports Closed by itself, so other
    // looks leave this out.
    Device got = Device::Closed; // what an Open or a Reopen gave
};

using Looks = std::vector<Look>;

// Seen is filled by position: a request, sound due, device lost, buffers so far. A request here
// also counts as sound due, while sounding has sound due without a new request.
Seen asked(std::uint64_t buffers = 0)
{
    return {true, true, false, buffers};
}
Seen sounding(std::uint64_t buffers)
{
    return {false, true, false, buffers};
}
Seen quiet(std::uint64_t buffers)
{
    return {false, false, false, buffers};
}
Seen lost(bool due)
{
    return {false, due, true, 0};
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
        // The limits are taken from the policy as plain numbers and added to times in
        // milliseconds, so they must count milliseconds too. Most deadlines below then follow a
        // changed limit, but the literal times still have to fall in the right order around them.
        const int idle = int(IdleClose.count());
        const int look = int(LookAgain.count());
        const int stall = int(StallLimit.count());
        const int first = int(FirstBufferLimit.count());

        QTest::newRow("closed and nothing asked: asleep until a request")
            << Looks{{0, quiet(0), Action::Wait, None}, {5000, quiet(0), Action::Wait, None}};
        // The closing time runs from the last look with sound due, at 250, not from the first
        // quiet one at 400. One millisecond before 250 + idle the answer is still Wait; at that
        // moment it is Close.
        QTest::newRow("a request opens the device; it closes a while after the sound was last seen")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {0, sounding(0), Action::Wait, look},
                     {250, sounding(10), Action::Wait, 250 + look},
                     {400, quiet(17), Action::Wait, 250 + idle},
                     {250 + idle - 1, quiet(60), Action::Wait, 250 + idle},
                     {250 + idle, quiet(60), Action::Close, None},
                     {5000, quiet(0), Action::Wait, None}};
        // A request to an open device gives Wait, not a second Open, and moves the closing time.
        // Sound is last due at idle, so the close falls at idle + idle.
        QTest::newRow("a request in the quiet keeps the device open")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, quiet(4), Action::Wait, idle},
                     {idle - 100, asked(35), Action::Wait, idle - 100 + look},
                     {idle, sounding(40), Action::Wait, idle + look},
                     {idle + 100, quiet(44), Action::Wait, 2 * idle},
                     {2 * idle, quiet(87), Action::Close, None}};
        // The count stays at 5 from 100 on, so the stall ends at 100 + stall; the look at 700 sees
        // no progress and does not extend it. Just before the end the wake is the deadline itself,
        // as the next regular look would come too late.
        QTest::newRow("a device that stops asking while sound is due is replaced")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, sounding(5), Action::Wait, 100 + look},
                     {700, sounding(5), Action::Wait, 700 + look},
                     {100 + stall - 1, sounding(5), Action::Wait, 100 + stall},
                     {100 + stall, sounding(5), Action::Reopen, None, Real},
                     {110 + stall, sounding(1), Action::Wait, 110 + stall + look}};
        // The count stands still here as well, but with no sound due that never leads to Reopen.
        QTest::newRow("a device that stops asking in the quiet is only closed when due")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, quiet(5), Action::Wait, idle},
                     {idle, quiet(5), Action::Close, None}};
        // While the count is 0 the limit is first, measured from the opening, instead of stall. At
        // first - 100 the wake is cut short to first.
        QTest::newRow("the first buffer may take three seconds")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {250, sounding(0), Action::Wait, 250 + look},
                     {first - 100, sounding(0), Action::Wait, first},
                     {first, sounding(0), Action::Reopen, None, Real},
                     {first + 100, sounding(2), Action::Wait, first + 100 + look}};
        // A reported loss is answered at once, without waiting for a stall to run out.
        QTest::newRow("a device reported lost is replaced while sound is due")
            << Looks{{0, asked(), Action::Open, None, Real},
                     {100, sounding(5), Action::Wait, 100 + look},
                     {200, lost(true), Action::Reopen, None, StandIn},
                     {210, sounding(1), Action::Wait, 210 + look}};
        QTest::newRow("a device reported lost in the quiet is closed")
            << Looks{{0, asked(), Action::Open, None, Real}, {500, lost(false), Action::Close, None}};
        QTest::newRow("on the stand-in, the real device is tried every second while sound is due")
            << Looks{{0, asked(), Action::Open, None, StandIn},
                     {250, sounding(10), Action::Wait, 250 + look},
                     {900, sounding(39), Action::Wait, 1000},
                     {1000, sounding(43), Action::Reopen, None, StandIn},
                     {1950, sounding(30), Action::Wait, 2000},
                     {2000, sounding(38), Action::Reopen, None, Real},
                     {2250, sounding(10), Action::Wait, 2250 + look}};
        // The wake at 200 is idle, not 1000, so quiet suspends the retries.
        QTest::newRow("on the stand-in in the quiet, no real device is tried: it closes")
            << Looks{{0, asked(), Action::Open, None, StandIn},
                     {200, quiet(8), Action::Wait, idle},
                     {idle, quiet(52), Action::Close, None}};
        // Sound still due after the failed Open brings neither a retry nor a wake time; the
        // request at 3000 does open.
        QTest::newRow("no device at all: closed again, and only a request tries again")
            << Looks{{0, asked(), Action::Open, None, Device::Closed},
                     {0, sounding(0), Action::Wait, None},
                     {3000, asked(), Action::Open, None, Real}};
    }

    void answers()
    {
        QFETCH(Looks, looks);
        // Starting an hour after the clock's zero keeps a look at 0 distinct from a default
        // OutputTime.
        const OutputTime origin = OutputTime{} + std::chrono::hours(1);
        OutputState state;
        for (std::size_t i = 0; i < looks.size(); ++i) {
            const Look &look = looks[i];
            const OutputTime now = origin + std::chrono::milliseconds(look.at);
            const Step step = decide(state, look.seen, now);
            const QByteArray where = "look " + QByteArray::number(qsizetype(i)) + " at " + QByteArray::number(look.at)
                                     + " ms";
            // The first mismatch ends the row, since later looks build on the state reached so
            // far.
            QVERIFY2(step.action == look.action,
                     where + ": " + name(step.action) + " where " + name(look.action) + " was due");
            // The policy answers with a point in time; the rows hold milliseconds from origin, so
            // it is converted back. No wake stays nullopt.
            const std::optional<int> wake =
                step.wake ? std::optional<int>(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       *step.wake - origin)
                                                       .count()))
                          : std::nullopt;
            QVERIFY2(wake == look.wake, where + ": wakes at " + (wake ? QByteArray::number(*wake) : "no time"));
            // The step's state must be taken over before opened is called, because opened builds
            // on it. After Wait it is carried on as it is.
            state = step.state;
            if (step.action == Action::Open || step.action == Action::Reopen)
                state = opened(state, look.got, now);
            if (step.action == Action::Close)
                state = opened(state, Device::Closed, now);
        }
    }
};

// Makes a main without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestOutputPolicy)
#include "test_outputpolicy.moc"
