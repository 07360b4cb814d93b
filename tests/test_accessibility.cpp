// The windows as a screen reader finds them: roles, names and hidden controls,
// the board named after its matches, the press action that clicks a label,
// the label's text read character by character, and the texts of the labels
// and of the rules box under any arguments a screen reader may pass.
#include "MainWindow.h"
#include "ModalAnswerer.h"
#include "Program.h"
#include "Unit2.h"
#include "MessageBox.h"
#include "Unit3.h"

#include <QAccessible>
#include <QRandomGenerator>
#include <QTest>

#include <climits>

namespace {

QAccessibleInterface *interfaceOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Role names as the desktop's accessibility layer calls them.
QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Window: return QStringLiteral("frame");
    case QAccessible::Dialog: return QStringLiteral("dialog");
    case QAccessible::Button: return QStringLiteral("push button");
    case QAccessible::StaticText: return QStringLiteral("label");
    case QAccessible::Graphic: return QStringLiteral("image");
    case QAccessible::EditableText: return QStringLiteral("text");
    case QAccessible::Client: return QStringLiteral("filler");
    case QAccessible::Notification: return QStringLiteral("notification");
    case QAccessible::StatusBar: return QStringLiteral("status bar");
    default: return QStringLiteral("role %1").arg(int(role));
    }
}

// An object and its children: "role name", "(hidden)" when it is not shown,
// and its children in brackets. Qt's own parts of the rules box are left out.
QString described(QAccessibleInterface *object)
{
    QString text = roleName(object->role());
    if (!object->text(QAccessible::Name).isEmpty())
        text += ' ' + object->text(QAccessible::Name);
    if (object->state().invisible)
        text += QStringLiteral(" (hidden)");
    if (object->role() == QAccessible::EditableText || object->childCount() == 0)
        return text;
    QStringList children;
    for (int i = 0; i < object->childCount(); ++i)
        children << described(object->child(i));
    return text + " [" + children.join(QStringLiteral(", ")) + ']';
}

QStringList actionsOf(QObject *control)
{
    return interfaceOf(control)->actionInterface()->actionNames();
}

// Presses a control through the screen reader's action; the click runs as the
// next event.
void press(QObject *control)
{
    interfaceOf(control)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

void pressAndRun(QObject *control)
{
    press(control);
    QCoreApplication::processEvents();
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    // The three windows as the program builds them, before the opening: the
    // main window a frame with the board alone, the slots and the hidden
    // labels left out; the About box and the rules window dialogs, all of
    // their controls there but not shown, and the windows themselves not
    // among the application's while they are hidden.
    void windowsOfTheProgram()
    {
        DataDir data;
        data.enter();
        // The program's windows live as long as the application, beyond this
        // function: what they tick on and play with must outlive them.
        static ScriptedRandom random;
        static ManualClock clock;
        static RecordingPlayers players;
        platform::Application &app = *platform::Application::instance();
        QStringList windows;
        QString main;
        QString about;
        QString rules;
        QTimer::singleShot(0, &app, [&] {
            QAccessibleInterface *application = interfaceOf(&app);
            for (int i = 0; i < application->childCount(); ++i)
                windows << roleName(application->child(i)->role()) + ' ' + application->child(i)->text(QAccessible::Name);
            main = described(interfaceOf(Form1));
            about = described(interfaceOf(AboutBox));
            rules = described(interfaceOf(Form3));
            app.quit();
        });
        app.run([&] { createForms(app, random, clock, players); });
        QCOMPARE(windows, QStringList{QStringLiteral("frame Pelmora")});
        QCOMPARE(main, QStringLiteral("frame Pelmora [image 0 sirek, status bar Žádná hra. Nová hra začne hru.]"));
        QCOMPARE(about, QStringLiteral("dialog O hře (hidden) [filler (hidden) [image (hidden), label Pelmora (hidden), "
                                       "label Dravelin (hidden), label Hra je zdarma. Vydáno roku 2026, více na "
                                       "www.dravelin.cz (hidden)], push button OK (hidden)]"));
        QCOMPARE(rules, QStringLiteral("dialog Pravidla (hidden) [text Pravidla (hidden), push button OK (hidden)]"));
    }

    // A game played through the press actions alone: the tree follows it,
    // hidden labels leaving it and shown ones coming back in their places,
    // and each press clicks as the mouse would, menu labels with their sound.
    void gameThroughTheTree()
    {
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        const QString menu = QStringLiteral("push button Nová hra, push button Pravidla, push button O hře, "
                                            "push button Konec");
        QCOMPARE(described(interfaceOf(form)),
                 "frame Pelmora [image 30 sirek, " + menu + ", status bar Žádná hra. Nová hra začne hru.]");

        pressAndRun(form->Label1);
        QCOMPARE(window.players.clicks(), 1);
        QCOMPARE(described(interfaceOf(form)),
                 "frame Pelmora [image 30 sirek, " + menu + ", label 30, push button 1, push button 2, push button 3, "
                 "notification Nová hra, na stole 30 sirek. Vezmi 1 až 3., "
                 "status bar Na stole 30 sirek. Jsi na tahu, vezmi 1 až 3.]");

        pressAndRun(form->SpeedButton2);
        window.clock.advance(10); // the board follows the count
        QCOMPARE(window.players.clicks(), 2);
        QCOMPARE(described(interfaceOf(form)),
                 "frame Pelmora [image 28 sirek, " + menu + ", label 28, push button POKRAČUJ, "
                 "notification Vzal jsi 2, na stole 28 sirek. POKRAČUJ: tah počítače., "
                 "status bar Na stole 28 sirek. POKRAČUJ: tah počítače.]");

        window.random.add(2);
        ModalAnswerer answerer;
        pressAndRun(form->Button1);
        QTRY_COMPARE(answerer.seen.size(), 1);
        window.clock.advance(10);
        QCOMPARE(described(interfaceOf(form)),
                 "frame Pelmora [image 25 sirek, " + menu + ", label 25, push button 1, push button 2, push button 3, "
                 "notification Počítač vzal 3, na stole 25 sirek. Jsi na tahu., "
                 "status bar Na stole 25 sirek. Jsi na tahu, vezmi 1 až 3.]");
    }

    // Each step of a game is said once it is done, its boxes closed, and the
    // status bar tells where the game stands until the next step: from a
    // count, a take and, where given, the computer's draw.
    void stepsAndSentences_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("take");
        QTest::addColumn<int>("draw"); // -1: no "POKRAČUJ"
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("boxes");
        const QString yourTurn = QStringLiteral("Jsi na tahu, vezmi 1 až 3.");
        const QString lost = QStringLiteral("Konec hry, prohrál jsi. Nová hra začne další.");
        const QString won = QStringLiteral("Konec hry, vyhrál jsi. Nová hra začne další.");
        QTest::newRow("new game") << 30 << 0 << -1 << "Nová hra, na stole 30 sirek. Vezmi 1 až 3."
                                  << "Na stole 30 sirek. " + yourTurn << QStringList{};
        QTest::newRow("take, 28 left") << 30 << 2 << -1 << "Vzal jsi 2, na stole 28 sirek. POKRAČUJ: tah počítače."
                                       << "Na stole 28 sirek. POKRAČUJ: tah počítače." << QStringList{};
        QTest::newRow("take, 4 left") << 7 << 3 << -1 << "Vzal jsi 3, na stole 4 sirky. POKRAČUJ: tah počítače."
                                      << "Na stole 4 sirky. POKRAČUJ: tah počítače." << QStringList{};
        QTest::newRow("take, 1 left") << 3 << 2 << -1 << "Vzal jsi 2, na stole 1 sirka. POKRAČUJ: tah počítače."
                                      << "Na stole 1 sirka. POKRAČUJ: tah počítače." << QStringList{};
        QTest::newRow("computer takes 1") << 30 << 3 << 0 << "Počítač vzal 1, na stole 26 sirek. Jsi na tahu."
                                          << "Na stole 26 sirek. " + yourTurn << QStringList{"Počítač vzal sirek: 1"};
        QTest::newRow("computer leaves 2") << 8 << 3 << 2 << "Počítač vzal 3, na stole 2 sirky. Jsi na tahu."
                                           << "Na stole 2 sirky. " + yourTurn << QStringList{"Počítač vzal sirek: 3"};
        QTest::newRow("lost") << 6 << 2 << 0 << lost << lost
                              << QStringList{"Prohrál jsi. Počítač vzal 3 sirky a na tebe zbyla poslední."};
        QTest::newRow("lost by the last match") << 2 << 2 << 0 << lost << lost
                                                << QStringList{"Prohrál jsi. Vzal sis poslední sirku."};
        QTest::newRow("won") << 4 << 3 << 0 << won << won
                             << QStringList{"Vyhrál si, počítač musel vzít poslední sirku."};
    }

    void stepsAndSentences()
    {
        QFETCH(int, from);
        QFETCH(int, take);
        QFETCH(int, draw);
        QFETCH(QString, said);
        QFETCH(QString, status);
        QFETCH(QStringList, boxes);
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        pressAndRun(form->Label1);
        form->Game = game::MatchGame::startingFrom(from);
        if (take > 0)
            pressAndRun(std::array{form->SpeedButton1, form->SpeedButton2, form->SpeedButton3}[take - 1]);
        ModalAnswerer answerer;
        QStringList saidWhileOpen;
        answerer.onShown = [&](QMessageBox *) { saidWhileOpen << form->Narration->said(); };
        if (draw >= 0) {
            window.random.add(draw);
            pressAndRun(form->Button1);
            QTRY_COMPARE(answerer.seen.size(), boxes.size());
        }
        QStringList seen;
        for (const SeenBox &box : answerer.seen)
            seen << box.text;
        QCOMPARE(seen, boxes); // the game's own boxes as they were
        QCOMPARE(form->Narration->said(), said);
        QCOMPARE(form->Narration->status(), status);
        QVERIFY2(!saidWhileOpen.contains(said), "said while its box was still open");
    }

    // After a game, the outcome stands until a new game replaces it.
    void newGameReplacesTheOutcome()
    {
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        pressAndRun(form->Label1);
        form->Game = game::MatchGame::startingFrom(4);
        pressAndRun(form->SpeedButton3);
        ModalAnswerer answerer;
        pressAndRun(form->Button1);
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(form->Narration->status(), QStringLiteral("Konec hry, vyhrál jsi. Nová hra začne další."));
        pressAndRun(form->Label1);
        QCOMPARE(form->Narration->said(), QStringLiteral("Nová hra, na stole 30 sirek. Vezmi 1 až 3."));
        QCOMPARE(form->Narration->status(), QStringLiteral("Na stole 30 sirek. Jsi na tahu, vezmi 1 až 3."));
    }

    // A sentence said while a box is open over the window waits until the box
    // has closed; a later one replaces it.
    void sentencesWaitForTheBox()
    {
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        pressAndRun(form->Label1);
        const QString before = form->Narration->said();
        ModalAnswerer answerer;
        QString whileOpen;
        answerer.onShown = [&](QMessageBox *) {
            form->Narration->say(QStringLiteral("první"));
            form->Narration->say(QStringLiteral("druhá"));
            whileOpen = form->Narration->said();
        };
        platform::showMessage(QStringLiteral("box"));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(whileOpen, before);
        QCOMPARE(form->Narration->said(), QStringLiteral("druhá"));
    }

    // The press action is offered and taken only while a mouse click would
    // be: on a shown label with a click handler, with no box over its window.
    // It returns before the click runs, so a box the click opens does not
    // hold up the caller.
    void pressIsRefusedWhereAClickWouldBe()
    {
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        QCOMPARE(actionsOf(form->SpeedButton1), QStringList{});
        QCOMPARE(actionsOf(form->Label5), QStringList{});
        pressAndRun(form->SpeedButton1); // hidden
        QCOMPARE(window.players.clicks(), 0);
        QCOMPARE(actionsOf(form->Label1), QStringList{QAccessibleActionInterface::pressAction()});

        pressAndRun(form->Label1);
        press(form->SpeedButton1);
        form->SpeedButton1->hide(); // hidden before its click ran
        QCoreApplication::processEvents();
        QCOMPARE(form->Label5->text(), QStringLiteral("30"));
        pressAndRun(form->SpeedButton3);
        QCOMPARE(form->Label5->text(), QStringLiteral("27"));

        window.random.add(0);
        ModalAnswerer answerer;
        QStringList newGameWhileBoxOpen;
        answerer.onShown = [&](QMessageBox *) {
            newGameWhileBoxOpen = actionsOf(form->Label1);
            press(form->Label1);
        };
        press(form->Button1);
        QVERIFY(answerer.seen.isEmpty()); // not yet run
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Počítač vzal sirek: 1"));
        QCOMPARE(newGameWhileBoxOpen, QStringList{});
        QCoreApplication::processEvents();
        QCOMPARE(form->Label5->text(), QStringLiteral("26")); // no new game
    }

    // The board is named after the matches it shows, in Czech number agreement.
    void boardName_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("name");
        QTest::newRow("30") << 30 << QStringLiteral("30 sirek");
        QTest::newRow("5") << 5 << QStringLiteral("5 sirek");
        QTest::newRow("4") << 4 << QStringLiteral("4 sirky");
        QTest::newRow("2") << 2 << QStringLiteral("2 sirky");
        QTest::newRow("1") << 1 << QStringLiteral("1 sirka");
        QTest::newRow("none") << 0 << QStringLiteral("0 sirek");
    }

    void boardName()
    {
        QFETCH(int, shown);
        QFETCH(QString, name);
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        for (int k = shown + 1; k <= 30; ++k)
            form->Image(k + 1)->hide();
        QCOMPARE(interfaceOf(form->Image1)->text(QAccessible::Name), name);
    }

    // A point belongs to the topmost shown control, as for the mouse; the
    // matches are part of the board.
    void objectAtAPoint_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("object");
        QTest::newRow("menu label") << "Label1" << "push button Nová hra";
        QTest::newRow("hidden take label") << "SpeedButton1" << "image 30 sirek";
        QTest::newRow("match") << "slot" << "image 30 sirek";
        QTest::newRow("bare background") << "background" << "image 30 sirek";
    }

    void objectAtAPoint()
    {
        QFETCH(QString, where);
        QFETCH(QString, object);
        MainWindow window;
        TForm1 *form = window.open();
        window.finishOpening();
        const QMap<QString, QPoint> places{{"Label1", form->Label1->geometry().center()},
                                          {"SpeedButton1", form->SpeedButton1->pos() + QPoint(4, 8)},
                                          {"slot", form->Image(5)->geometry().center()},
                                          {"background", QPoint(300, 60)}};
        QAccessibleInterface *found = interfaceOf(form)->childAt(form->mapToGlobal(places[where]).x(),
                                                                 form->mapToGlobal(places[where]).y());
        QVERIFY(found != nullptr);
        QCOMPARE(described(found), object);
    }

    // Screen readers sum the About box up from its description, which names
    // the program and its maker: its labels label the panel, so that they are
    // not read a second time as labels of their own.
    void aboutBoxSummary()
    {
        TAboutBox about;
        QCOMPARE(interfaceOf(&about)->text(QAccessible::Description),
                 QStringLiteral("Pelmora, Dravelin. Hra je zdarma. Vydáno roku 2026, více na www.dravelin.cz"));
        for (platform::Label *label : {about.ProductName, about.Version, about.Comments}) {
            const auto relations = interfaceOf(label)->relations(QAccessible::AllRelations);
            QCOMPARE(relations.size(), 1);
            QCOMPARE(relations[0].first, interfaceOf(about.Panel1));
            QCOMPARE(relations[0].second, QAccessible::Labelled);
        }
    }

    // Each character of a label's text lies inside the label where it is
    // drawn, after the one before it on its line, and the point in its middle
    // gives it back: on one line and wrapped onto two.
    void textCharacters()
    {
        TAboutBox about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        for (platform::Label *label : {about.ProductName, about.Comments}) {
            QAccessibleTextInterface *text = interfaceOf(label)->textInterface();
            QVERIFY(text != nullptr);
            QCOMPARE(text->text(0, text->characterCount()), label->text());
            const QRect area(label->mapToGlobal(QPoint(0, 0)), label->size());
            int lines = 1;
            QRect previous;
            for (int i = 0; i < text->characterCount(); ++i) {
                const QRect character = text->characterRect(i);
                if (character.width() == 0) { // a space where the line breaks takes no room
                    QCOMPARE(label->text()[i], QChar(' '));
                    continue;
                }
                QVERIFY2(area.contains(character), qPrintable(label->text().left(i + 1)));
                QCOMPARE(text->offsetAtPoint(character.center()), i);
                if (previous.isValid() && character.top() > previous.top())
                    ++lines;
                else if (previous.isValid())
                    QVERIFY2(character.left() >= previous.left() + previous.width(), qPrintable(label->text().left(i + 1)));
                previous = character;
            }
            QCOMPARE(lines, label == about.Comments ? 2 : 1);
        }
    }

    // Any offsets, of every kind of piece, before, at and after: each answer
    // comes at once and lies inside the text, as Qt's own widgets answer
    // (-1, -1 and no text where there is none); a range is clamped into the
    // text; the pieces of each kind follow one another from the start to the
    // end. The rules box offers no editing, and a reader's caret and
    // selection stay inside its text, which never changes.
    void textUnderAnyArguments()
    {
        TAboutBox about;
        TForm3 rules;
        platform::Label empty(&about, 0, 0, QString(), about.font(), Qt::white);
        const QString text = QStringLiteral("PRAVIDLA HRY\n\nNa stole leží 30 sirek. Hráč bere jednu, dvě nebo tři. "
                                            "Kdo vezme poslední, prohrál!\nHodně štěstí.");
        rules.Memo1->setPlainText(platform::boxText(text, rules.Memo1->font(), rules.Memo1->rowWidth()));
        about.show();
        rules.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about) && QTest::qWaitForWindowExposed(&rules));
        QVERIFY(interfaceOf(rules.Memo1)->editableTextInterface() == nullptr);
        QVERIFY(interfaceOf(rules.Memo1)->state().readOnly);

        QRandomGenerator random(27); // the same offsets every run
        const QList<QAccessible::TextBoundaryType> kinds{QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                         QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary,
                                                         QAccessible::LineBoundary, QAccessible::NoBoundary};
        for (QWidget *widget : std::initializer_list<QWidget *>{about.Comments, about.ProductName, &empty, rules.Memo1}) {
            QAccessibleTextInterface *object = interfaceOf(widget)->textInterface();
            QVERIFY(object != nullptr);
            const int size = object->characterCount();
            const QString all = object->text(0, size);
            QList<int> offsets{INT_MIN, INT_MIN + 1, -2, -1, 0, 1, size / 2, size - 1, size, size + 1, INT_MAX - 1, INT_MAX};
            for (int i = 0; i < 40; ++i)
                offsets << static_cast<int>(random.generate()) << random.bounded(-3, size + 4);
            const QString what = widget->objectName() + ' ' + all.left(20);

            for (const int start : offsets) {
                for (const int end : offsets) {
                    const int from = std::clamp(start, 0, size);
                    const int to = end == -1 ? size : std::clamp(end, from, size);
                    QCOMPARE(object->text(start, end), all.mid(from, to - from));
                }
                const QRect character = object->characterRect(start);
                if (start < 0 || start >= size)
                    QVERIFY2(character.isNull(), qPrintable(what));
                else if (!character.isNull())
                    QVERIFY2(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).intersects(character), qPrintable(what));
                QCOMPARE(object->offsetAtPoint(QPoint(start, start == INT_MIN ? INT_MAX : start)), -1);
                int pieceStart = 0;
                int pieceEnd = 0;
                object->attributes(start, &pieceStart, &pieceEnd);
                QVERIFY(pieceStart >= 0 && pieceEnd <= size);
                for (const QAccessible::TextBoundaryType kind : kinds) {
                    const int at = start == -1 ? size : start;
                    const bool inside = size > 0 && at >= 0 && at <= size;
                    const QString where = QStringLiteral("%1 at %2, kind %3").arg(what).arg(start).arg(int(kind));
                    for (const int which : {0, 1, 2}) {
                        const QString piece = which == 0   ? object->textBeforeOffset(start, kind, &pieceStart, &pieceEnd)
                                              : which == 1 ? object->textAtOffset(start, kind, &pieceStart, &pieceEnd)
                                                           : object->textAfterOffset(start, kind, &pieceStart, &pieceEnd);
                        if (pieceStart == -1) {
                            QVERIFY2(pieceEnd == -1 && piece.isEmpty(), qPrintable(where));
                            QVERIFY2(!inside || which != 1 || kind == QAccessible::CharBoundary, qPrintable(where));
                            continue;
                        }
                        QVERIFY2(inside && 0 <= pieceStart && pieceStart < pieceEnd && pieceEnd <= size, qPrintable(where));
                        QCOMPARE(piece, all.mid(pieceStart, pieceEnd - pieceStart));
                        if (which == 0)
                            QVERIFY2(pieceEnd <= at, qPrintable(where));
                        else if (which == 1)
                            QVERIFY2(pieceStart <= std::min(at, size - 1) && std::min(at, size - 1) < pieceEnd, qPrintable(where));
                        else
                            QVERIFY2(pieceStart > at, qPrintable(where));
                    }
                }
            }
            for (const QAccessible::TextBoundaryType kind : kinds) {
                QString together;
                for (int at = 0; at < size;) {
                    int pieceStart = 0;
                    int pieceEnd = 0;
                    together += object->textAtOffset(at, kind, &pieceStart, &pieceEnd);
                    QVERIFY2(pieceStart == at && pieceEnd > at, qPrintable(QStringLiteral("%1 at %2").arg(what).arg(at)));
                    at = pieceEnd;
                }
                QCOMPARE(together, all);
            }
        }

        QAccessibleTextInterface *box = interfaceOf(rules.Memo1)->textInterface();
        const QString shown = rules.Memo1->toPlainText();
        const int size = box->characterCount();
        for (const int offset : {INT_MIN, -1, 0, 5, size, INT_MAX}) {
            box->setCursorPosition(offset);
            QCOMPARE(box->cursorPosition(), std::clamp(offset, 0, size));
            box->setSelection(0, offset, INT_MAX);
            box->addSelection(INT_MIN, offset);
            box->scrollToSubstring(offset, INT_MIN);
            int start = 0;
            int end = 0;
            box->selection(0, &start, &end);
            QVERIFY(0 <= start && start <= end && end <= size);
            box->removeSelection(0);
            QCOMPARE(box->selectionCount(), 0);
        }
        QCOMPARE(rules.Memo1->toPlainText(), shown);
    }
};

int main(int argc, char *argv[])
{
    platform::Application app(argc, argv);
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_accessibility.moc"
