/*
 * Keeps two unseen accessible objects for a window, one for passing sentences and one for a
 * lasting status, and raises accessibility events when their texts change. A sentence goes from
 * say to deliver at once, or waits in waiting_ until the event filter sees the window unblocked.
 * Texts are stored even when no screen reader listens, so that one started later can still read
 * them through VoiceInterface.
 */
#include "Narrator.h"

#include "Accessible.h"
#include "Form.h"

#include <QAccessibleObject>
#include <QApplication>
#include <QEvent>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QAccessibleAnnouncementEvent>
#endif

#include <utility>

namespace platform {

// A notification or a status bar: its text is its name. It has no place on
// the screen, and it is shown only while it has something to say.
class Voice : public QObject {
public:
    Voice(Narrator &owner, QAccessible::Role role) : QObject(&owner), role_(role) {}

    QAccessible::Role role() const { return role_; }
    QString text;

private:
    QAccessible::Role role_;
};

namespace {

class VoiceInterface : public QAccessibleObject {
public:
    explicit VoiceInterface(Voice *voice) : QAccessibleObject(voice) {}

    QAccessible::Role role() const override { return voice().role(); }
    QString text(QAccessible::Text kind) const override { return kind == QAccessible::Name ? voice().text : QString(); }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Matches voicesOf, which leaves out a voice without text.
        state.invisible = voice().text.isEmpty();
        return state;
    }

    QAccessibleInterface *parent() const override
    {
        // A voice's parent is the Narrator, which has no accessible object here, so the step goes
        // on to the window.
        return QAccessible::queryAccessibleInterface(voice().parent()->parent());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

private:
    // The cast holds because interfaceFor builds this interface only around a Voice.
    Voice &voice() const { return *static_cast<Voice *>(object()); }
};

// Callers store the new text first, so that whoever handles the event reads the new text and not
// the old.
void announce(QObject *voice, QAccessible::Event kind)
{
    if (!screenReaderListens())
        return;
    QAccessibleEvent event(voice, kind);
    QAccessible::updateAccessibility(&event);
}

} // namespace

Narrator::Narrator(Form &window)
    : QObject(&window), window_(window), notice_(new Voice(*this, QAccessible::Notification)),
      statusBar_(new Voice(*this, QAccessible::StatusBar))
{
    window.installEventFilter(this);
}

void Narrator::say(const QString &sentence)
{
    // A window that is itself the active modal one is not blocked, so it speaks at once.
    const QWidget *modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != &window_)
        waiting_ = sentence;
    else
        deliver(sentence);
}

void Narrator::setStatus(const QString &status)
{
    Voice &voice = *statusBar_;
    // From "" to "Ready" the status bar comes into being; from "Ready" to "Busy" only its name
    // changes.
    const bool appears = voice.text.isEmpty();
    voice.text = status;
    announce(&voice, appears ? QAccessible::ObjectCreated : QAccessible::NameChanged);
}

QString Narrator::said() const
{
    return notice_->text;
}

QString Narrator::status() const
{
    return statusBar_->text;
}

QList<QObject *> Narrator::voicesOf(const QWidget &window)
{
    QList<QObject *> voices;
    for (QObject *child : window.children()) {
        if (const auto *narrator = dynamic_cast<const Narrator *>(child)) {
            for (Voice *voice : {narrator->notice_, narrator->statusBar_}) {
                if (!voice->text.isEmpty())
                    voices.append(voice);
            }
        }
    }
    return voices;
}

QAccessibleInterface *Narrator::interfaceFor(QObject *object)
{
    auto *voice = dynamic_cast<Voice *>(object);
    return voice != nullptr ? new VoiceInterface(voice) : nullptr;
}

bool Narrator::eventFilter(QObject *, QEvent *event)
{
    // The exchange hands over a separate string: deliver clears waiting_ before it reads its
    // argument, and would empty a reference to waiting_ itself.
    if (event->type() == QEvent::WindowUnblocked && !waiting_.isEmpty())
        deliver(std::exchange(waiting_, QString()));
    return false;
}

// Screen readers speak a notification that becomes showing, whether or not
// it has the focus. From Qt 6.8 on, the sentence goes out as an announcement
// instead: a screen reader that speaks both (Orca 48) would say it twice.
void Narrator::deliver(const QString &sentence)
{
    // A sentence said now also drops an older one still waiting, which would otherwise be spoken
    // after it.
    waiting_.clear();
    Voice &voice = *notice_;
    const bool appears = voice.text.isEmpty();
    voice.text = sentence;
    if (appears)
        announce(&voice, QAccessible::ObjectCreated);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (screenReaderListens()) {
        QAccessibleAnnouncementEvent announcement(&voice, sentence);
        QAccessible::updateAccessibility(&announcement);
    }
#else
    // Sent for every sentence, also when the notification already has text, since this event is
    // what gets it spoken.
    announce(&voice, QAccessible::ObjectShow);
#endif
}

} // namespace platform
