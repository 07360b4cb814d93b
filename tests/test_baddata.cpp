// Bad data files: the game started in a fresh folder where one of its five data
// files is missing, empty, cut short, garbage, a file of another format, a
// folder, unreadable, a FIFO that nobody writes, a device without end
// (/dev/zero) or a sparse file of 1 GiB, and what a person then sees: the
// boxes, the window, the opening, the rules, and the exit code. None of them
// may keep the game waiting or reading. The game runs as the test driver
// (Driver.cpp), which reports what it sees a line at a time.
#include "DataDir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The values index conditionNames through int(), so the order here and the order there must stay
// the same. A new value also needs a case in spoil() and a row for each file it is to be tried on.
enum class Condition { Missing, Empty, CutShort, Garbage, OtherFormat, Folder, Unreadable, Fifo, Device, Sparse };

// Bytes that are none of the game's formats; as text, Czech letters.
const QByteArray garbage("\xa5\x8c\x9f\xc3\xd5\xe6\xf1\xfe\xbc\xb9\xe8\xf8\x9a\x9e\xe9\xed\xfa\xf9\xec\xef\x8d\xd2\xca\xc8");

// What the driver reports; "30× line" stands for thirty equal lines in a row.
QString errorBox(const QString &text)
{
    // The result is compared with the driver's line character by character, separators included.
    return "box Pelmora | critical | " + text;
}

QString startUpError(const QString &text)
{
    // The doubled backslash puts a backslash and the letter n into the text, not a line feed, so
    // the whole box stays one line when seenLines() splits the output. The eight # signs are what
    // seenLines() puts in place of the address.
    return "box Application Error | critical | Exception MediaError in module Pelmora at ########.\\n" + text;
}

// These constants must stay above the table, because objects at namespace scope in one file are
// initialized in the order of their definition and the rows copy them.
const QString shown = "window shown, background 400x300";
const QString black = "window shown, background none";
// Ends the rows in which the background fails with a box: neither menu nor rules may follow. An
// empty pozadi.bmp gives no box, and there the game goes on to the full menu.
const QString stopped = "no opening, 0 music requests";
const QString menu = "menu, 30 matches";
const QString emptySlots = "menu, 0 matches";
const QString rules = "rules: PRAVIDLA HRY";
// The space at the end counts: seenLines() does not trim, and the comparison is exact.
const QString emptyRules = "rules: ";

// One start of the game: which file is spoiled, how, and everything the driver must then report.
struct Row {
    const char *file;
    Condition condition;
    int exitCode;
    // The complete output in order, after seenLines() has folded repeats; an additional line fails
    // the test just as a missing one does.
    QStringList seen;
};

// The sound files' texts are those of the sound player.
const QList<Row> rows{
    {"pozadi.bmp", Condition::Missing, 0, {errorBox("Cannot open file soubory/pozadi.bmp."), black, stopped}},
    {"pozadi.bmp", Condition::Empty, 0, {black, menu, rules}},
    {"pozadi.bmp", Condition::CutShort, 0, {errorBox("Stream read error."), black, stopped}},
    {"pozadi.bmp", Condition::Garbage, 0, {errorBox("Bitmap image is not valid."), black, stopped}},
    {"pozadi.bmp", Condition::OtherFormat, 0, {errorBox("Bitmap image is not valid."), black, stopped}},
    {"pozadi.bmp", Condition::Folder, 0, {errorBox("Cannot open file soubory/pozadi.bmp."), black, stopped}},
    {"pozadi.bmp", Condition::Unreadable, 0, {errorBox("Cannot open file soubory/pozadi.bmp."), black, stopped}},
    {"pozadi.bmp", Condition::Fifo, 0, {errorBox("Cannot open file soubory/pozadi.bmp."), black, stopped}},
    {"pozadi.bmp", Condition::Device, 0, {errorBox("Cannot open file soubory/pozadi.bmp."), black, stopped}},
    {"pozadi.bmp", Condition::Sparse, 0, {errorBox("Bitmap image is not valid."), black, stopped}},

    {"sirka.bmp", Condition::Missing, 0, {shown, "30× " + errorBox("Cannot open file soubory/sirka.bmp."), emptySlots, rules}},
    {"sirka.bmp", Condition::Empty, 0, {shown, emptySlots, rules}},
    {"sirka.bmp", Condition::CutShort, 0, {shown, "30× " + errorBox("Stream read error."), emptySlots, rules}},
    {"sirka.bmp", Condition::Garbage, 0, {shown, "30× " + errorBox("Bitmap image is not valid."), emptySlots, rules}},
    {"sirka.bmp", Condition::OtherFormat, 0, {shown, "30× " + errorBox("Bitmap image is not valid."), emptySlots, rules}},
    {"sirka.bmp", Condition::Folder, 0, {shown, "30× " + errorBox("Cannot open file soubory/sirka.bmp."), emptySlots, rules}},
    {"sirka.bmp", Condition::Unreadable, 0, {shown, "30× " + errorBox("Cannot open file soubory/sirka.bmp."), emptySlots, rules}},
    {"sirka.bmp", Condition::Fifo, 0, {shown, "30× " + errorBox("Cannot open file soubory/sirka.bmp."), emptySlots, rules}},
    {"sirka.bmp", Condition::Device, 0, {shown, "30× " + errorBox("Cannot open file soubory/sirka.bmp."), emptySlots, rules}},
    {"sirka.bmp", Condition::Sparse, 0, {shown, "30× " + errorBox("Bitmap image is not valid."), emptySlots, rules}},

    {"hudba.mid", Condition::Missing, 1, {startUpError("Cannot open file soubory/hudba.mid: No such file or directory.")}},
    {"hudba.mid", Condition::Empty, 1, {startUpError("Empty file soubory/hudba.mid.")}},
    {"hudba.mid", Condition::CutShort, 1,
     {startUpError("Invalid MIDI file soubory/hudba.mid: the chunk at byte 582 (where track 3 of 5 should be) is cut short.")}},
    {"hudba.mid", Condition::Garbage, 1, {startUpError("Invalid MIDI file soubory/hudba.mid: no MThd header.")}},
    {"hudba.mid", Condition::OtherFormat, 1, {startUpError("Invalid MIDI file soubory/hudba.mid: no MThd header.")}},
    {"hudba.mid", Condition::Folder, 1, {startUpError("Cannot open file soubory/hudba.mid: Is a directory.")}},
    {"hudba.mid", Condition::Unreadable, 1, {startUpError("Cannot open file soubory/hudba.mid: Permission denied.")}},
    {"hudba.mid", Condition::Fifo, 1, {startUpError("Cannot open file soubory/hudba.mid: Not a regular file.")}},
    {"hudba.mid", Condition::Device, 1, {startUpError("Cannot open file soubory/hudba.mid: Not a regular file.")}},
    {"hudba.mid", Condition::Sparse, 1, {startUpError("File soubory/hudba.mid is larger than 8 MiB.")}},

    {"klik.wav", Condition::Missing, 1, {startUpError("Cannot open file soubory/klik.wav: No such file or directory.")}},
    {"klik.wav", Condition::Empty, 1, {startUpError("Empty file soubory/klik.wav.")}},
    {"klik.wav", Condition::CutShort, 1,
     {startUpError("The data chunk of soubory/klik.wav declares 3088 bytes, the file holds 1522.")}},
    {"klik.wav", Condition::Garbage, 1, {startUpError("Not a RIFF/WAVE file soubory/klik.wav.")}},
    {"klik.wav", Condition::OtherFormat, 1, {startUpError("Not a RIFF/WAVE file soubory/klik.wav.")}},
    {"klik.wav", Condition::Folder, 1, {startUpError("Cannot open file soubory/klik.wav: Is a directory.")}},
    {"klik.wav", Condition::Unreadable, 1, {startUpError("Cannot open file soubory/klik.wav: Permission denied.")}},
    {"klik.wav", Condition::Fifo, 1, {startUpError("Cannot open file soubory/klik.wav: Not a regular file.")}},
    {"klik.wav", Condition::Device, 1, {startUpError("Cannot open file soubory/klik.wav: Not a regular file.")}},
    {"klik.wav", Condition::Sparse, 1, {startUpError("File soubory/klik.wav is larger than 64 MiB.")}},

    {"pravidla.dat", Condition::Missing, 0, {shown, menu, errorBox("Cannot open file soubory/pravidla.dat."), emptyRules}},
    {"pravidla.dat", Condition::Empty, 0, {shown, menu, emptyRules}},
    {"pravidla.dat", Condition::CutShort, 0, {shown, menu, rules}},
    {"pravidla.dat", Condition::Garbage, 0, {shown, menu, "rules: ĄŚźĂŐćńţĽąčřšžéíúůěďŤŇĘČ"}},
    {"pravidla.dat", Condition::OtherFormat, 0, {shown, menu, "rules: MThd"}},
    {"pravidla.dat", Condition::Folder, 0, {shown, menu, errorBox("Cannot open file soubory/pravidla.dat."), emptyRules}},
    {"pravidla.dat", Condition::Unreadable, 0, {shown, menu, errorBox("Cannot open file soubory/pravidla.dat."), emptyRules}},
    {"pravidla.dat", Condition::Fifo, 0, {shown, menu, errorBox("Cannot open file soubory/pravidla.dat."), emptyRules}},
    {"pravidla.dat", Condition::Device, 0, {shown, menu, errorBox("Cannot open file soubory/pravidla.dat."), emptyRules}},
    {"pravidla.dat", Condition::Sparse, 0, {shown, menu, errorBox("Text exceeds memo capacity."), emptyRules}},
};

// Indexed by Condition, for the row names: CutShort is 2 and gives "klik.wav cut short".
const char *const conditionNames[] = {"missing", "empty", "cut short", "garbage", "of another format", "a folder",
                                      "unreadable", "a FIFO", "a device", "sparse"};

// A file of another of the game's formats in place of each file.
QString otherFormat(const QString &file)
{
    // The result is never the file asked about, so spoil() puts really different content in its
    // place.
    return file == "pozadi.bmp" || file == "hudba.mid" ? "klik.wav" : "hudba.mid";
}

// Changes one file in the folder on disk. It returns void because QVERIFY and QCOMPARE leave the
// function with a plain return when they fail.
void spoil(const DataDir &data, const QString &file, Condition condition)
{
    const QByteArray original = data.read(file);
    switch (condition) {
    case Condition::Missing:
        data.remove(file);
        break;
    case Condition::Empty:
        data.write(file, {});
        break;
    case Condition::CutShort:
        // The texts expected for cut files depend on the real sizes. With 44 bytes before the
        // samples, klik.wav has 44 + 3088 = 3132 bytes; half is 1566, which leaves the 1522 sample
        // bytes named in its row. Another sound file needs new numbers there.
        data.write(file, original.left(original.size() / 2));
        break;
    case Condition::Garbage:
        data.write(file, garbage);
        break;
    case Condition::OtherFormat:
        data.write(file, data.read(otherFormat(file)));
        break;
    case Condition::Folder:
        // The name has to be free first, as mkdir fails on one that exists.
        data.remove(file);
        QVERIFY(QDir().mkdir(data.path(file)));
        break;
    case Condition::Unreadable:
        // An empty set of permissions takes reading away from the owner too, while the content
        // stays as it was. Root is not held back by this, which startUp() deals with.
        QVERIFY(QFile::setPermissions(data.path(file), {}));
        break;
    case Condition::Fifo:
        data.remove(file);
        // Opening a FIFO for reading normally blocks until somebody opens it for writing, so a
        // game that simply opened the file would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(data.path(file)).constData(), 0644), 0);
        break;
    case Condition::Device:
        data.remove(file);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), data.path(file)));
        break;
    case Condition::Sparse: {
        data.remove(file);
        QFile sparse(data.path(file));
        // 1 << 30 is 1073741824 bytes, far above the 8 MiB and 64 MiB limits in the sound rows.
        // Growing the file by resize writes no data, and what is read back is zeros.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(1) << 30));
        break;
    }
    }
}

// The driver's lines with runs of equal lines written "n× line", and the code
// address of a start-up failure, which changes with every build, masked.
QStringList seenLines(const QByteArray &output)
{
    QStringList lines;
    QString previous;
    // Zero means that no line has been seen yet, so the first flush adds nothing and empty output
    // gives an empty list.
    int repeats = 0;
    const auto flush = [&] {
        // Thirty equal boxes become one "30× box ..." line, a single line stays as it is. The
        // line's own text is inserted last, so a percent sign in it is not taken for a
        // placeholder.
        if (repeats > 0)
            lines << (repeats > 1 ? QStringLiteral("%1× %2").arg(repeats).arg(previous) : previous);
    };
    for (QString line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts)) {
        // Masking comes before the comparison with the previous line, so failures that differ only
        // in the address still count as equal. Exactly eight digits, with capital letters, are
        // matched: " at 0045A1B2." becomes " at ########.".
        line.replace(QRegularExpression(" at [0-9A-F]{8}\\."), " at ########.");
        // Only neighbours are folded; equal lines with another between them stay separate. The
        // first line cannot match the initial empty string, since empty parts are skipped.
        if (line == previous) {
            ++repeats;
            continue;
        }
        // The finished run must be written out before previous and repeats are overwritten.
        flush();
        previous = line;
        repeats = 1;
    }
    // No differing line comes after the last run to push it out, so it is written here.
    flush();
    return lines;
}

} // namespace

// Lets the enum be a column type of the test table. The macro specializes a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Condition)

class TestBadData : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds this by the _data suffix and runs startUp() once for each row added here.
    void startUp_data()
    {
        // Names and types must agree with the QFETCH lines in startUp(), and the order with the
        // values streamed into each row.
        QTest::addColumn<QString>("file");
        QTest::addColumn<Condition>("condition");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("seen");
        for (const Row &row : rows)
            QTest::addRow("%s %s", row.file, conditionNames[int(row.condition)])
                << row.file << row.condition << row.exitCode << row.seen;
    }

    void startUp()
    {
        QFETCH(QString, file);
        QFETCH(Condition, condition);
        QFETCH(int, exitCode);
        QFETCH(QStringList, seen);
        // A new folder for each row, so no damage carries over to the next. It is declared before
        // the process and therefore outlives it.
        DataDir data;
        spoil(data, file, condition);

        QString program = QStringLiteral(DRIVER);
        QStringList arguments;
        // Only this condition depends on who runs the game; the others need no change of user.
        if (condition == Condition::Unreadable && ::geteuid() == 0) {
            // Root reads any file; the game runs as nobody instead.
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("running as root, and setpriv (util-linux) is missing to run the game as nobody");
            // The other user needs search permission on the folder to reach anything in it; the
            // existing permissions are kept.
            QVERIFY(QFile::setPermissions(data.folder(), QFile::permissions(data.folder()) | QFile::ExeOther));
            // setpriv drops the user, the group and root's supplementary groups, then runs the
            // driver in its own place, so the exit code read below is the driver's. The driver's
            // path must be put in this list before program is overwritten.
            arguments = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program};
            program = setpriv;
        }
        QProcess game;
        // The expected messages name files as soubory/..., relative to this folder.
        game.setWorkingDirectory(data.folder());
        game.start(program, arguments);
        // Two minutes, in milliseconds. This is where a game stuck on the FIFO or reading the
        // device without end would fail.
        QVERIFY2(game.waitForFinished(120000), "the game did not end");
        const QByteArray errors = game.readAllStandardError();
        // Compared before the exit status, so that a wrong or missing line is what gets reported
        // first.
        QCOMPARE(seenLines(game.readAllStandardOutput()), seen);
        // The exit code means something only after a normal exit; after a crash the game's error
        // output is shown instead.
        QVERIFY2(game.exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(game.exitCode(), exitCode);
    }
};

// No GUI application is needed here, since the windows belong to the driver's own process.
QTEST_GUILESS_MAIN(TestBadData)
#include "test_baddata.moc"
