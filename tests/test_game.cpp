// The game of matches without a window: whole games, the board rule and the
// computer's random takes.
#include "Board.h"
#include "ClockRandom.h"
#include "MatchGame.h"
#include "ScriptedRandom.h"

#include <QTest>

using namespace game;

namespace {

// The number in lost4, lost3 and lost2 is what the player left, one more than the matches the
// computer then took: lost4 goes with a take of 3. The game's messages are std::string, so the
// rows turn these into QString to compare them.
const std::string lost4 = "Prohrál jsi. Počítač vzal 3 sirky a na tebe zbyla poslední.";
const std::string lost3 = "Prohrál jsi. Počítač vzal 2 sirky a na tebe zbyla poslední.";
const std::string lost2 = "Prohrál jsi. Počítač vzal sirku a na tebe zbyla poslední.";
const std::string won = "Vyhrál si, počítač musel vzít poslední sirku.";
const std::string lostLast = "Prohrál jsi. Vzal sis poslední sirku.";

} // namespace

// Qt Test runs a private slot as a test, but a slot with the same name plus _data fills that
// test's table first, and the test then runs once per row. Renaming one of a pair breaks the link.
class TestGame : public QObject {
    Q_OBJECT

private slots:
    // A script of moves from a start count: "t<n>" takes n and expects the
    // count text after it ("-" when the take is refused), "c<draw>" continues
    // with that draw (or without one for a game's end) and expects the message.
    void playScript_data()
    {
        QTest::addColumn<int>("start");
        // Entry i of expected answers entry i of moves, so both lists in a row must have the same
        // length.
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QStringList>("expected");

        // A draw counts from zero and the take is one more: t3 leaves 27, draw 0 takes one match
        // and 26 remain.
        QTest::newRow("first move: three, the computer takes one")
            << 30 << QStringList{"t3", "c0"} << QStringList{"27", "26|Počítač vzal sirek: 1"};
        QTest::newRow("the computer takes three")
            << 30 << QStringList{"t1", "c2"} << QStringList{"29", "26|Počítač vzal sirek: 3"};
        // With 2 to 4 matches left the computer takes all but one and the game ends without a
        // draw, which is why this c has no number: 7 - 3 = 4, the computer takes 3.
        QTest::newRow("player leaves 4: lost, computer took 3")
            << 7 << QStringList{"t3", "c"} << QStringList{"4", QString::fromStdString(lost4)};
        QTest::newRow("player leaves 3: lost, computer took 2")
            << 6 << QStringList{"t3", "c"} << QStringList{"3", QString::fromStdString(lost3)};
        QTest::newRow("player leaves 2: lost, computer took 1")
            << 5 << QStringList{"t3", "c"} << QStringList{"2", QString::fromStdString(lost2)};
        QTest::newRow("player leaves 1: won")
            << 4 << QStringList{"t3", "c"} << QStringList{"1", QString::fromStdString(won)};
        // Five left is not yet an end: 8 - 3 = 5, draw 1 takes 2 and leaves 3, then the player
        // takes 2 and the computer faces the last match.
        QTest::newRow("player leaves 5, computer takes 2, player leaves 1: won")
            << 8 << QStringList{"t3", "c1", "t2", "c"}
            << QStringList{"5", "3|Počítač vzal sirek: 2", "1", QString::fromStdString(won)};
        QTest::newRow("two of two: the player took the last match")
            << 2 << QStringList{"t2", "c"} << QStringList{"0", QString::fromStdString(lostLast)};
        QTest::newRow("three of three: the player took the last match")
            << 3 << QStringList{"t3", "c"} << QStringList{"0", QString::fromStdString(lostLast)};
        // A refused take must not end or spoil the game: after t3 is refused, t1 still finds 2
        // matches and leaves 1.
        QTest::newRow("three of two is refused, one of two is not")
            << 2 << QStringList{"t3", "t1", "c"} << QStringList{"-", "1", QString::fromStdString(won)};
        QTest::newRow("takes of none, of fewer than none and of four are refused")
            << 30 << QStringList{"t0", "t-2", "t4", "t1"} << QStringList{"-", "-", "-", "29"};
        // The draws 2, 2, 2, 0 and 2 take 3, 3, 3, 1 and 3 matches. The last one brings 5 down to
        // 2, so the player's t1 leaves the computer the final match.
        QTest::newRow("a whole game from thirty")
            << 30 << QStringList{"t3", "c2", "t3", "c2", "t3", "c2", "t3", "c0", "t3", "c2", "t1", "c"}
            << QStringList{"27", "24|Počítač vzal sirek: 3", "21", "18|Počítač vzal sirek: 3", "15",
                           "12|Počítač vzal sirek: 3", "9", "8|Počítač vzal sirek: 1", "5",
                           "2|Počítač vzal sirek: 3", "1", QString::fromStdString(won)};
    }

    void playScript()
    {
        QFETCH(int, start);
        QFETCH(QStringList, moves);
        QFETCH(QStringList, expected);

        // The draws are gathered before play because the random source gets them all when it is
        // built. A bare c adds none.
        std::deque<int> draws;
        for (const QString &move : moves) {
            if (move.startsWith('c') && move.size() > 1)
                draws.push_back(move.mid(1).toInt());
        }
        ScriptedRandom random(draws);
        MatchGame game = MatchGame::startingFrom(start);
        for (qsizetype i = 0; i < moves.size(); ++i) {
            const QString &move = moves[i];
            if (move.startsWith('t')) {
                const int n = move.mid(1).toInt();
                const int before = game.MatchCount();
                QCOMPARE(game.take(n), expected[i] != "-");
                if (expected[i] == "-") {
                    // A refused take must leave the count alone. The text is not compared here, as
                    // "-" stands in its place in the row.
                    QCOMPARE(game.MatchCount(), before);
                    continue;
                }
                // Text and count are checked apart because they are separate results of the game
                // and can differ, as they do after newGame.
                QCOMPARE(QString::fromStdString(game.CountText()), expected[i]);
                QCOMPARE(game.MatchCount(), expected[i].toInt());
                continue;
            }
            const ContinueResult result = game.continueTurn(random);
            if (result.gameOver()) {
                QCOMPARE(QString::fromStdString(result.message), expected[i]);
                // A finished game is already back at the start count when continueTurn returns, so
                // the final count can't be read here.
                QCOMPARE(game.MatchCount(), MatchGame::StartCount);
            } else {
                // An entry for a turn that goes on holds the count and the message: "26|Počítač
                // vzal sirek: 1" splits into "26" and the text after the bar.
                const QStringList parts = expected[i].split('|');
                QCOMPARE(QString::fromStdString(game.CountText()), parts[0]);
                QCOMPARE(game.MatchCount(), parts[0].toInt());
                QCOMPARE(QString::fromStdString(result.message), parts[1]);
                // The last word of the message is the number taken, so the reported take is held
                // against the same text.
                QCOMPARE(QString::number(game.ComputerTake()), parts[1].section(' ', -1));
            }
        }
        QVERIFY(random.used());
    }

    void newGameStartsFromThirty()
    {
        MatchGame game;
        // Taking 3 sets the text to "27", which makes it visible that newGame resets the count
        // alone.
        game.take(3);
        game.newGame();
        QCOMPARE(game.MatchCount(), 30);
        QCOMPARE(game.CountText(), std::string("27")); // new game leaves the text as it was
    }

    void boardRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("left"); // -1: the text hides nothing
        for (int n = 0; n <= 29; ++n)
            QTest::newRow(qPrintable("count " + QString::number(n))) << QString::number(n) << n;
        // The full count of 30 hides nothing, so the range that gives a value ends at 29.
        QTest::newRow("30") << "30" << -1;
        QTest::newRow("31") << "31" << -1;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("empty") << "" << -1;
        // Only the plain decimal form counts: a lenient number parser would read "07", " 7" and
        // "+7" as 7, but the rule must give no value for them.
        QTest::newRow("leading zero") << "07" << -1;
        QTest::newRow("leading space") << " 7" << -1;
        QTest::newRow("trailing space") << "7 " << -1;
        QTest::newRow("plus sign") << "+7" << -1;
        QTest::newRow("words") << "abc" << -1;
    }

    void boardRule()
    {
        QFETCH(QString, text);
        QFETCH(int, left);
        const auto result = matchesLeftFor(text.toStdString());
        QCOMPARE(result.value_or(-1), left);
    }

    void clockSeedIsMillisecondsSinceUtcMidnight_data()
    {
        QTest::addColumn<qint64>("epochMs");
        QTest::addColumn<uint>("seed");
        QTest::newRow("epoch") << qint64(0) << 0u;
        // 12 h, 34 min and 56.789 s make 43,200,000 + 2,040,000 + 56,789 = 45,296,789 ms. The
        // qint64 is needed because 20,000 days in milliseconds overflow a 32-bit int.
        QTest::newRow("12:34:56.789 on a later day") << qint64(86'400'000) * 20'000 + 45'296'789 << 45'296'789u;
        QTest::newRow("last millisecond of a day") << qint64(86'400'000) * 3 - 1 << 86'399'999u;
    }

    void clockSeedIsMillisecondsSinceUtcMidnight()
    {
        QFETCH(qint64, epochMs);
        QFETCH(uint, seed);
        const std::chrono::system_clock::time_point now{std::chrono::milliseconds(epochMs)};
        QCOMPARE(millisecondsOfDay(now), seed);
    }

    // Over many seeds the three takes come up equally often (chi-square, 2 degrees
    // of freedom, p = 0.001).
    void takesAreEquallyLikely()
    {
        std::array<int, 3> counts{};
        const int draws = 90'000;
        for (std::uint32_t seed = 0; seed < draws; ++seed) {
            // Steps of 961 ms spread the seeds over the whole day. The product stays below 2^32,
            // and from seed 89,907 on it passes 86,400,000 and wraps to the day's start.
            const int draw = drawBelow(seed * 961 % 86'400'000, 3);
            // A failed check returns from the test, so a draw out of range never indexes counts.
            QVERIFY(draw >= 0 && draw < 3);
            ++counts[draw];
        }
        // Each take is expected 30,000 times. Counts of 30,300, 29,700 and 30,000 would give 3 + 3
        // + 0 = 6, under the limit. The seeds are fixed, so a run always gives the same sum.
        double chiSquare = 0;
        for (int count : counts)
            chiSquare += (count - draws / 3.0) * (count - draws / 3.0) / (draws / 3.0);
        QVERIFY2(chiSquare < 13.82, qPrintable(QString::number(chiSquare)));
    }

    // The real generator, seeded from the clock, gives every take over time.
    void clockRandomGivesEveryTake()
    {
        ClockRandom random;
        std::array<int, 3> counts{};
        for (int i = 0; i < 200; ++i) {
            ++counts[random.below(3)];
            // The wait lets the clock move on between draws; without it many draws could fall in
            // the same millisecond.
            QTest::qWait(1);
        }
        // An even spread would be about 67 of 200 each; the low bound of 20 leaves room for
        // chance, since these draws differ from run to run.
        for (int count : counts)
            QVERIFY(count > 20);
    }
};

QTEST_GUILESS_MAIN(TestGame)
#include "test_game.moc"
