// The side windows: the rules window with its file, keys and focus, and the
// About box with its keys and content.
#include "Application.h"
#include "DataDir.h"
#include "Memo.h"
#include "ModalAnswerer.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

constexpr int StayedOpen = 77;

// Shows a window modally, then does `action` once it is up (typing keys,
// clicking); a window the action did not close is closed with StayedOpen.
int runModal(platform::Form &form, const std::function<void()> &action)
{
    QTimer act;
    QTimer giveUp;
    act.setSingleShot(true);
    giveUp.setSingleShot(true);
    QObject::connect(&act, &QTimer::timeout, [&] {
        action();
        giveUp.start(20);
    });
    QObject::connect(&giveUp, &QTimer::timeout, [&] { form.setModalResult(StayedOpen); });
    act.start(20);
    const int result = form.showModal();
    act.stop();
    giveUp.stop();
    return result;
}

// The offscreen platform does not always activate a window that is shown
// again, so keys go to the control that has the window's focus.
QWidget *focusOf(QWidget *window)
{
    return window->focusWidget() != nullptr ? window->focusWidget() : window;
}

void type(QWidget *window, const QString &keys)
{
    // keys: "Enter", "S+Enter" (Shift), "C+Enter" (Ctrl), "A+Enter" (Alt), "Esc", "Space", "Tab", "S+Tab", "A+F4", "KpEnter"
    Qt::KeyboardModifiers modifiers;
    QString key = keys;
    if (keys.size() > 2 && keys[1] == '+') {
        modifiers = keys[0] == 'S' ? Qt::ShiftModifier : keys[0] == 'C' ? Qt::ControlModifier : Qt::AltModifier;
        key = keys.mid(2);
    }
    const std::map<QString, Qt::Key> names{{"Enter", Qt::Key_Return}, {"KpEnter", Qt::Key_Enter},
                                           {"Esc", Qt::Key_Escape},  {"Space", Qt::Key_Space},
                                           {"Tab", Qt::Key_Tab},     {"F4", Qt::Key_F4}};
    if (key == "KpEnter")
        modifiers |= Qt::KeypadModifier;
    if (key == "Tab" && modifiers == Qt::ShiftModifier)
        return QTest::keyClick(focusOf(window), Qt::Key_Backtab, modifiers);
    QTest::keyClick(focusOf(window), names.at(key), modifiers);
}

QStringList memoLines()
{
    return Form3->Memo1->toPlainText().split('\n');
}

QString focused(QWidget *window)
{
    QWidget *widget = window->focusWidget();
    return widget == Form3->Memo1 ? "memo" : widget == Form3->Button1 ? "ok" : widget == AboutBox->OKButton ? "about ok" : "none";
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AboutBox = new TAboutBox;
        Form3 = new TForm3;
        data_.enter();
    }

    void cleanupTestCase()
    {
        delete Form3;
        delete AboutBox;
    }

    // What a person meets in the rules window: a white box of black text that
    // cannot be edited and shows no scroll bars, and an OK that Enter does not
    // press from the box (where each control lies, the end-to-end tests see).
    void rulesWindow()
    {
        QCOMPARE(Form3->windowTitle(), QStringLiteral("Pravidla"));
        QCOMPARE(Form3->size(), QSize(200, 200));
        QCOMPARE(Form3->Button1->text(), QStringLiteral("OK"));
        QVERIFY(!Form3->Button1->isDefault());
        QVERIFY(Form3->Memo1->isReadOnly());
        QCOMPARE(Form3->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(Form3->Memo1->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(Form3->Memo1->palette().color(QPalette::Text), QColor(Qt::black));
    }

    // The committed rules read as Czech in the box.
    // The rules shipped with the game, how to take matches and who loses
    // included, fit the box whole: nothing is left below its lower edge.
    void rulesShowTheGameFile()
    {
        int hiddenBelow = -1;
        int lines = 0;
        runModal(*Form3, [&] {
            hiddenBelow = Form3->Memo1->verticalScrollBar()->maximum();
            for (QTextBlock block = Form3->Memo1->document()->begin(); block.isValid(); block = block.next())
                lines += block.layout()->lineCount();
        });
        const QString text = Form3->Memo1->toPlainText();
        QVERIFY(text.contains(QStringLiteral("Kdo musí vzít poslední sirku")));
        QVERIFY(text.contains(QStringLiteral("POKRAČUJ")));
        qInfo("the rules take %d lines of the box", lines);
        QCOMPARE(hiddenBelow, 0);
    }

    void rulesFile_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // "<missing>", "<directory>", "<huge>" are made by the test
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("error");
        const QStringList before{"previous"};
        QTest::newRow("CR LF") << QByteArray("Prvn\xED\r\nDruh\xFD\r\n") << QStringList{"První", "Druhý", ""} << "";
        QTest::newRow("lone CR") << QByteArray("a\rb") << QStringList{"a", "b"} << "";
        QTest::newRow("lone LF") << QByteArray("a\nb") << QStringList{"a", "b"} << "";
        QTest::newRow("mixed, LF then CR is two breaks") << QByteArray("a\r\n\r\nb\n\rc") << QStringList{"a", "", "b", "", "c"} << "";
        QTest::newRow("NUL ends the text") << QByteArray("p\xF8\xEDli\x9A\0skryto", 13) << QStringList{"příliš"} << "";
        QTest::newRow("Windows-1250 letters") << QByteArray("\x8A\x8D\x8E\x9A\x9D\x9E\xC8\xE8\xD8\xF8\xD9\xF9") << QStringList{"ŠŤŽšťžČčŘřŮů"} << "";
        QTest::newRow("empty") << QByteArray() << QStringList{""} << "";
        QTest::newRow("markup shown as it is") << QByteArray("<b>tu\xE8n\xEC</b> &amp; <br>") << QStringList{"<b>tučně</b> &amp; <br>"} << "";
        QTest::newRow("missing") << QByteArray("<missing>") << before << "Cannot open file soubory/pravidla.dat.";
        QTest::newRow("a directory") << QByteArray("<directory>") << before << "Cannot open file soubory/pravidla.dat.";
        QTest::newRow("over capacity") << QByteArray("<huge>") << before << "Text exceeds memo capacity.";
    }

    // A file the box cannot take is reported; the window stays open and usable,
    // and the box keeps what it had.
    void rulesFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(QString, error);
        data_.write("pravidla.dat", "previous");
        runModal(*Form3, [] {});
        QCOMPARE(memoLines(), QStringList{"previous"});

        data_.remove("pravidla.dat");
        if (bytes == "<directory>") {
            QDir().mkdir(data_.path("pravidla.dat"));
        } else if (bytes == "<huge>") {
            QFile huge(data_.path("pravidla.dat"));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(platform::Memo::Capacity + 1));
        } else if (bytes != "<missing>") {
            data_.write("pravidla.dat", bytes);
        }
        ModalAnswerer answerer;
        bool openAfterBox = false;
        const int result = runModal(*Form3, [&] { openAfterBox = Form3->isVisible(); });
        QDir().rmdir(data_.path("pravidla.dat"));
        data_.remove("pravidla.dat");

        QCOMPARE(memoLines(), lines);
        QCOMPARE(answerer.seen.isEmpty(), error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(answerer.seen[0].text, error);
            QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
            QVERIFY(openAfterBox);
            QCOMPARE(result, StayedOpen);
        }
    }

    void rulesLongLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("wordsKept"); // every row but a line's last ends in a space
        QByteArray words;
        while (words.size() < 5000)
            words += "slovo p\xF8\xEDli\x9A dlouh\xE9 a ";
        QByteArray tabs;
        while (tabs.size() < 5000)
            tabs += "ab\tcdef\t\t";
        QByteArray shortLines;
        for (int i = 0; i < 100000; ++i)
            shortLines += QByteArray::number(i % 97) + "\r\n";
        QTest::newRow("one line of 5000 letters") << QByteArray(5000, 'x') << false;
        QTest::newRow("one line of 5000 wide letters") << QByteArray(5000, 'W') << false;
        QTest::newRow("one line of words") << words << true;
        QTest::newRow("one line of spaces") << QByteArray(5000, ' ') << true;
        QTest::newRow("tabs between words") << tabs << true;
        QTest::newRow("100000 short lines") << shortLines << true;
        QTest::newRow("short lines around a long one")
            << "a\r\n" + QByteArray(3000, 'y') + "\r\nb c\r\n" << false;
        // Found by fuzzing: a tab that did not fit was left at the end of its
        // row, and Qt moved it to a line of its own.
        QFile found(QStringLiteral(PELMORA_SOURCE_DIR "/fuzz/seeds/rules/tab-at-row-end.dat"));
        QVERIFY(found.open(QIODevice::ReadOnly));
        QTest::newRow("tabs at the ends of full rows") << found.readAll() << true;
        // Also found by fuzzing: Qt keeps on a line the ink of its last letter
        // that reaches past the letter's advance (here a double acute).
        QTest::newRow("ink past the ends of full rows") << (QByteArray(21, 'F') + "\xbd").repeated(100) << false;
    }

    // Long lines wrap at the box's width, after spaces where there are any;
    // no character is lost, and every row shows whole as one line of the box.
    void rulesLongLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, wordsKept);
        data_.write("pravidla.dat", bytes);
        QStringList rows;
        QList<int> linesPerRow;
        qreal widest = 0;
        qreal room = 0;
        int caretAtEnd = -1;
        runModal(*Form3, [&] {
            platform::Memo *memo = Form3->Memo1;
            QTextDocument *document = memo->document();
            room = memo->viewport()->width() - 2 * document->documentMargin();
            rows = memo->toPlainText().split('\n');
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                document->documentLayout()->blockBoundingRect(block); // lays the block out
                QTextLayout *layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i)
                    widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
                linesPerRow << layout->lineCount() - int(block.text().count(QChar::LineSeparator));
            }
            QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
            caretAtEnd = memo->textCursor().position();
        });
        data_.write("pravidla.dat", "x");

        // Each line of the file is the rows it was broken into, joined.
        qsizetype row = 0;
        for (const QString &line : platform::textFromWindows1250(bytes).split('\n')) {
            QString joined = rows.value(row++);
            while (joined.size() < line.size()) {
                if (wordsKept)
                    QVERIFY2(joined.back().isSpace(), qPrintable(rows.value(row - 1)));
                joined += rows.value(row++);
            }
            QCOMPARE(joined, line);
        }
        QCOMPARE(row, rows.size());
        QVERIFY2(widest <= room, qPrintable(QStringLiteral("%1 > %2").arg(widest).arg(room)));
        QVERIFY(std::all_of(linesPerRow.begin(), linesPerRow.end(), [](int n) { return n == 1; }));
        QCOMPARE(caretAtEnd, int(rows.join('\n').size()));
    }

    // Reopened with the file unchanged, the box is as the reader left it; a
    // changed file replaces the text as a whole.
    void rulesReopenKeepsPlace()
    {
        QByteArray longText;
        for (int i = 1; i <= 60; ++i)
            longText += "Řádek " + QByteArray::number(i) + "\r\n";
        data_.write("pravidla.dat", longText);
        int caret = -1;
        int scroll = -1;
        runModal(*Form3, [&] {
            for (int i = 0; i < 30; ++i)
                QTest::keyClick(Form3->Memo1, Qt::Key_Down);
            QTest::keyClick(Form3->Memo1, Qt::Key_Right);
            caret = Form3->Memo1->textCursor().position();
            scroll = Form3->Memo1->verticalScrollBar()->value();
        });
        QVERIFY(caret > 0 && scroll > 0);
        runModal(*Form3, [] {});
        QCOMPARE(Form3->Memo1->textCursor().position(), caret);
        QCOMPARE(Form3->Memo1->verticalScrollBar()->value(), scroll);

        data_.write("pravidla.dat", "Nov\xFD text");
        runModal(*Form3, [] {});
        QCOMPARE(memoLines(), QStringList{"Nový text"});
        QCOMPARE(Form3->Memo1->textCursor().position(), 0);
        data_.write("pravidla.dat", "x");
    }

    void rulesActivateOncePerShowing()
    {
        int activations = 0;
        const auto activate = Form3->OnActivate;
        Form3->OnActivate = [&] {
            ++activations;
            activate();
        };
        runModal(*Form3, [] { QTest::qWait(50); });
        QCOMPARE(activations, 1);
        runModal(*Form3, [] {});
        QCOMPARE(activations, 2);
        Form3->OnActivate = activate;
    }

    void rulesKeys_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter in the box") << QStringList{"Enter"} << "memo" << false;
        QTest::newRow("Esc in the box") << QStringList{"Esc"} << "memo" << false;
        QTest::newRow("Tab to OK") << QStringList{"Tab"} << "ok" << false;
        QTest::newRow("Tab, Shift+Tab back") << QStringList{"Tab", "S+Tab"} << "memo" << false;
        QTest::newRow("Enter on OK") << QStringList{"Tab", "Enter"} << "ok" << true;
        QTest::newRow("keypad Enter on OK") << QStringList{"Tab", "KpEnter"} << "ok" << true;
        QTest::newRow("Space on OK") << QStringList{"Tab", "Space"} << "ok" << true;
        QTest::newRow("Shift+Enter on OK") << QStringList{"Tab", "S+Enter"} << "ok" << false;
        QTest::newRow("Ctrl+Enter on OK") << QStringList{"Tab", "C+Enter"} << "ok" << false;
        QTest::newRow("Alt+Enter on OK") << QStringList{"Tab", "A+Enter"} << "ok" << false;
        QTest::newRow("Esc on OK") << QStringList{"Tab", "Esc"} << "ok" << false;
    }

    // Each row starts with the box focused; the window remembers the focus.
    void rulesKeys()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, focusAfter);
        QFETCH(bool, closes);
        Form3->Memo1->setFocus();
        QString focusAtStart;
        QString focusAtEnd;
        const int result = runModal(*Form3, [&] {
            focusAtStart = focused(Form3);
            for (const QString &key : keys)
                type(Form3, key);
            focusAtEnd = focused(Form3);
        });
        QCOMPARE(focusAtStart, QStringLiteral("memo"));
        QCOMPARE(focusAtEnd, focusAfter);
        QCOMPARE(result != StayedOpen, closes);
    }

    // Closed by a click on OK, the window reopens with OK focused and a single
    // Enter closes it.
    void rulesReopenWithOkFocused()
    {
        Form3->Memo1->setFocus();
        const int first = runModal(*Form3, [] { QTest::mouseClick(Form3->Button1, Qt::LeftButton); });
        QVERIFY(first != StayedOpen);
        QString focusOnReopen;
        const int second = runModal(*Form3, [&] {
            focusOnReopen = focused(Form3);
            type(Form3, "Enter");
        });
        QCOMPARE(focusOnReopen, QStringLiteral("ok"));
        QVERIFY(second != StayedOpen);
    }

    void rulesReopenWhereLeft()
    {
        QPoint first;
        runModal(*Form3, [&] {
            first = Form3->pos();
            Form3->move(first + QPoint(37, 21));
        });
        QPoint second;
        runModal(*Form3, [&] { second = Form3->pos(); });
        QCOMPARE(second, first + QPoint(37, 21));
    }

    // What a person meets in the About box: the program icon at its natural
    // 32 px, the name, the maker, a word about the game wrapped within its
    // width, and an OK that Enter presses.
    void aboutBox()
    {
        QCOMPARE(AboutBox->windowTitle(), QStringLiteral("O hře"));
        QCOMPARE(AboutBox->size(), QSize(298, 213));
        QCOMPARE(AboutBox->ProgramIcon->image().size(), QSize(32, 32));
        QCOMPARE(AboutBox->ProductName->text(), QStringLiteral("Pelmora"));
        QCOMPARE(AboutBox->Version->text(), QStringLiteral("Dravelin"));
        AboutBox->show(); // its labels measure their texts once they show
        const auto hide = qScopeGuard([] { AboutBox->hide(); });
        QVERIFY(AboutBox->Comments->width() <= 171);
        QVERIFY(AboutBox->Comments->text().contains(QStringLiteral("2026")));
        QVERIFY(AboutBox->Comments->height() > AboutBox->Version->height()); // wrapped
        QVERIFY(AboutBox->OKButton->isDefault());
    }

    // The About box carries no window icon at all, not even the program's,
    // which the rules window carries.
    void windowIcons()
    {
        const QIcon none = AboutBox->windowIcon();
        QVERIFY(!none.isNull()); // a null icon would fall back to the program's
        QVERIFY(none.availableSizes().isEmpty());
        for (int size : {16, 32, 48})
            QVERIFY(none.pixmap(size, size).isNull());
        QCOMPARE(Form3->windowIcon().pixmap(32, 32).toImage(), QApplication::windowIcon().pixmap(32, 32).toImage());
        QVERIFY(!Form3->windowIcon().pixmap(32, 32).isNull());
    }

    void aboutKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << "Enter" << int(platform::mrOk);
        QTest::newRow("keypad Enter") << "KpEnter" << int(platform::mrOk);
        QTest::newRow("Space") << "Space" << int(platform::mrOk);
        QTest::newRow("Shift+Enter") << "S+Enter" << StayedOpen;
        QTest::newRow("Ctrl+Enter") << "C+Enter" << StayedOpen;
        QTest::newRow("Alt+Enter") << "A+Enter" << StayedOpen;
        QTest::newRow("Esc") << "Esc" << StayedOpen;
        QTest::newRow("Alt+F4") << "A+F4" << int(platform::mrCancel);
        QTest::newRow("close box") << "close" << int(platform::mrCancel);
        QTest::newRow("click on OK") << "click" << int(platform::mrOk);
    }

    void aboutKeys()
    {
        QFETCH(QString, key);
        QFETCH(int, result);
        QString focusAtStart;
        const int shown = runModal(*AboutBox, [&] {
            focusAtStart = focused(AboutBox);
            if (key == "close")
                AboutBox->close();
            else if (key == "click")
                QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
            else
                type(AboutBox, key);
        });
        QCOMPARE(focusAtStart, QStringLiteral("about ok"));
        QCOMPARE(shown, result);
    }

    void aboutShowsTheSameEachTime()
    {
        QList<QImage> looks;
        for (int i = 0; i < 3; ++i)
            runModal(*AboutBox, [&] { looks << AboutBox->grab().toImage(); });
        QCOMPARE(looks.size(), 3);
        QCOMPARE(looks[1], looks[0]);
        QCOMPARE(looks[2], looks[0]);
        // The icon stands on the panel's black, not on a box of its own.
        const QImage &look = looks[0];
        QCOMPARE(look.pixelColor(8 + 8 + 16, 8 + 8 + 24), QColor(Qt::black));
        QCOMPARE(look.pixelColor(8 + 8, 8 + 8), QColor(Qt::black)); // the icon's black edge
        QCOMPARE(look.pixelColor(8 + 8 + 1, 8 + 8 + 1), QColor(128, 128, 128));
    }

private:
    DataDir data_;
};

int main(int argc, char *argv[])
{
    platform::Application app(argc, argv, QStringLiteral(":/pelmora.png"));
    TestWindows test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_windows.moc"
