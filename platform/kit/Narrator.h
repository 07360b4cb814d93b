// What a window tells screen readers of itself, with nothing on screen: an
// accessibility-only notification that shows each sentence as it is said,
// and a status bar that tells the state whenever the user asks for it.
#pragma once

#include <QObject>
#include <QString>

class QAccessibleInterface;

namespace platform {

class Form;
class Voice;

class Narrator : public QObject {
public:
    explicit Narrator(Form &window);

    // Says a sentence once. While a modal box is open over the window it
    // waits until the box has closed, so that it does not talk over the box;
    // a later sentence replaces one still waiting.
    void say(const QString &sentence);
    // What the window's status bar says from now on.
    void setStatus(const QString &status);

    // The last sentence said, and the status.
    QString said() const;
    QString status() const;

    // The notification and the status bar of a window, as children of its
    // accessible object: the ones that have anything to say.
    static QList<QObject *> voicesOf(const QWidget &window);
    // The accessible object of a voice; nullptr for any other object.
    static QAccessibleInterface *interfaceFor(QObject *object);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliver(const QString &sentence);

    Form &window_;
    Voice *notice_;
    Voice *statusBar_;
    QString waiting_;
};

} // namespace platform
