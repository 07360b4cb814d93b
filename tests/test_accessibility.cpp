// The windows as a screen reader finds them: roles, names and hidden controls,
// the board named after its matches, the press action that clicks a label,
// and the label's text read character by character.
#include "MainWindow.h"
#include "ModalAnswerer.h"
#include "Program.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QAccessible>
#include <QTest>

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
        QCOMPARE(main, QStringLiteral("frame Pelmora [image 0 sirek]"));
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
        QCOMPARE(described(interfaceOf(form)), "frame Pelmora [image 30 sirek, " + menu + ']');

        pressAndRun(form->Label1);
        QCOMPARE(window.players.clicks(), 1);
        QCOMPARE(described(interfaceOf(form)),
                 "frame Pelmora [image 30 sirek, " + menu + ", label 30, push button 1, push button 2, push button 3]");

        pressAndRun(form->SpeedButton2);
        window.clock.advance(10); // the board follows the count
        QCOMPARE(window.players.clicks(), 2);
        QCOMPARE(described(interfaceOf(form)),
                 "frame Pelmora [image 28 sirek, " + menu + ", label 28, push button POKRAČUJ]");

        window.random.add(2);
        ModalAnswerer answerer;
        pressAndRun(form->Button1);
        QTRY_COMPARE(answerer.seen.size(), 1);
        window.clock.advance(10);
        QCOMPARE(described(interfaceOf(form)),
                 "frame Pelmora [image 25 sirek, " + menu + ", label 25, push button 1, push button 2, push button 3]");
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
};

int main(int argc, char *argv[])
{
    platform::Application app(argc, argv);
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_accessibility.moc"
