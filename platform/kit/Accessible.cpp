#include "Accessible.h"

#include "Form.h"
#include "Label.h"
#include "Memo.h"
#include "Narrator.h"
#include "Panel.h"
#include "Picture.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThread>
#include <QtMath>

#include <algorithm>
#include <chrono>
#include <deque>
#include <dlfcn.h>
#include <limits>

namespace platform {

namespace {

// Whether a window of the program has been shown yet.
bool &aWindowShown()
{
    static bool shown = false;
    return shown;
}

// A picture with pieces lying on it, such as a table with matches: it is named
// after the pieces it shows, which are not objects of their own.
class Board : public QObject {
public:
    Board(Picture &surface, const std::vector<Picture *> &pieces, std::function<QString(int)> name)
        : QObject(surface.parentWidget()), surface_(&surface), pieces_(pieces.begin(), pieces.end()),
          name_(std::move(name)), announced_(shown())
    {
    }

    // The board a picture is the surface of, or the board it lies on.
    static Board *of(const QWidget &surface)
    {
        return find(surface, [&](const Board *board) { return board->surface_ == &surface; });
    }
    static Board *holding(const QWidget &piece)
    {
        return find(piece, [&](const Board *board) { return board->holds(&piece); });
    }

    bool holds(const QWidget *widget) const
    {
        return std::find(pieces_.begin(), pieces_.end(), widget) != pieces_.end();
    }

    QString name() const { return name_(shown()); }

    // A new count is announced as the board's new name, once for all the
    // pieces that one step of the program shows or hides.
    void changed()
    {
        if (!screenReaderListens() || pending_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            pending_ = false;
            const int count = shown();
            if (count == announced_ || surface_ == nullptr)
                return;
            announced_ = count;
            QAccessibleEvent event(surface_, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }, Qt::QueuedConnection);
    }

private:
    static Board *find(const QWidget &widget, const std::function<bool(const Board *)> &matches)
    {
        if (widget.parent() == nullptr)
            return nullptr;
        for (QObject *child : widget.parent()->children()) {
            auto *board = dynamic_cast<Board *>(child);
            if (board != nullptr && matches(board))
                return board;
        }
        return nullptr;
    }

    // Shown by the board, whether or not its window is on screen.
    int shown() const
    {
        return static_cast<int>(std::count_if(pieces_.begin(), pieces_.end(), [](const QPointer<Picture> &piece) {
            return piece != nullptr && !piece->isHidden() && !piece->image().isNull();
        }));
    }

    QPointer<Picture> surface_;
    std::vector<QPointer<Picture>> pieces_;
    std::function<QString(int)> name_;
    int announced_;
    bool pending_ = false;
};

// Where the program shows or hides a window or a control, screen readers hear
// of it: a hidden one leaves the tree and comes back when shown, and a
// board's count follows its pieces. Qt itself tells only that it stopped or
// started showing, which leaves a screen reader that first met it hidden
// believing it invisible for good (Qt never announces the change of
// "visible").
class ShowAndHide : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto &widget = static_cast<QWidget &>(*watched);
        if (event->type() == QEvent::Show && widget.isWindow())
            aWindowShown() = true;
        if (event->type() != QEvent::ShowToParent && event->type() != QEvent::HideToParent)
            return false;
        if (Board *board = Board::holding(widget)) {
            board->changed();
        } else if (screenReaderListens()) {
            QAccessibleEvent change(&widget, event->type() == QEvent::ShowToParent ? QAccessible::ObjectCreated
                                                                                    : QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&change);
        }
        return false;
    }
};

// The program's windows that are shown; Qt's own boxes as Qt lists them.
class ApplicationInterface : public QAccessibleApplication {
public:
    int childCount() const override { return static_cast<int>(windows().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> list = windows();
        return index >= 0 && index < list.size() ? list[index] : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<QAccessibleInterface *> list = windows();
        const auto found = std::find(list.begin(), list.end(), child);
        return found != list.end() ? static_cast<int>(found - list.begin()) : -1;
    }

private:
    QList<QAccessibleInterface *> windows() const
    {
        QList<QAccessibleInterface *> list;
        for (int i = 0; i < QAccessibleApplication::childCount(); ++i) {
            QAccessibleInterface *window = QAccessibleApplication::child(i);
            const auto *form = dynamic_cast<const Form *>(window->object());
            if (form == nullptr || !form->isHidden())
                list.append(window);
        }
        return list;
    }
};

// A window: the main window is a frame, the others are dialogs. Hidden
// controls and a board's pieces are left out of its children, and a point
// belongs to the topmost shown child, as for the mouse.
class FormInterface : public QAccessibleWidget {
public:
    explicit FormInterface(Form *form) : QAccessibleWidget(form) {}

    QAccessible::Role role() const override
    {
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }

    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QObject *> list = children();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return static_cast<int>(children().indexOf(child->object()));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QList<QWidget *> list = controls();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if ((*it)->isVisible() && QRect((*it)->mapToGlobal(QPoint(0, 0)), (*it)->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(*it);
        }
        return nullptr;
    }

private:
    // The controls, then what the window has to say (its notification and
    // status bar), which has no place on the screen.
    QList<QObject *> children() const
    {
        const QList<QWidget *> shown = controls();
        return QList<QObject *>(shown.begin(), shown.end()) << Narrator::voicesOf(*widget());
    }

    QList<QWidget *> controls() const
    {
        std::vector<const Board *> boards;
        for (QObject *object : widget()->children()) {
            if (const auto *board = dynamic_cast<const Board *>(object))
                boards.push_back(board);
        }
        QList<QWidget *> list;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child == nullptr || child->isWindow() || (dynamic_cast<Control *>(child) && child->isHidden()))
                continue;
            const auto holds = [child](const Board *board) { return board->holds(child); };
            if (std::none_of(boards.begin(), boards.end(), holds))
                list.append(child);
        }
        return list;
    }
};

// A picture is an image; a board is named after its pieces.
class PictureInterface : public QAccessibleWidget {
public:
    explicit PictureInterface(Picture *picture) : QAccessibleWidget(picture, QAccessible::Graphic) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            if (const Board *board = Board::of(*widget()))
                return board->name();
        }
        return QAccessibleWidget::text(kind);
    }
};

// Where the pieces of one kind (characters, words, lines …) of a text begin
// and end: the last edge at or before a position (0 … size), and the first
// after it (0 … size - 1). The start and the end of the text are edges.
struct Edges {
    std::function<int(int)> atOrBefore;
    std::function<int(int)> after;
};

// Qt's own answer for words and sentences never returns at the end of a text
// or at -1, so every text of ours is cut into pieces here.
Edges edgesOf(const QString &text, QAccessible::TextBoundaryType type, const std::function<Edges()> &lines)
{
    const int size = static_cast<int>(text.size());
    switch (type) {
    case QAccessible::CharBoundary:
        return {[](int at) { return at; }, [](int at) { return at + 1; }};
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        // Qt's widgets count only edges where an item starts or ends: a run
        // of spaces is one piece.
        auto finder = std::make_shared<QTextBoundaryFinder>(
            type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence, text);
        const auto isEdge = [finder] {
            return finder->boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
        };
        return {[finder, isEdge, size](int at) {
                    if (at <= 0 || at >= size)
                        return at;
                    finder->setPosition(at);
                    if (finder->isAtBoundary() && isEdge())
                        return at;
                    for (int edge = finder->toPreviousBoundary(); edge > 0; edge = finder->toPreviousBoundary()) {
                        if (isEdge())
                            return edge;
                    }
                    return 0;
                },
                [finder, isEdge, size](int at) {
                    finder->setPosition(at);
                    for (int edge = finder->toNextBoundary(); edge > at && edge < size;
                         edge = finder->toNextBoundary()) {
                        if (isEdge())
                            return edge;
                    }
                    return size;
                }};
    }
    case QAccessible::LineBoundary:
        return lines();
    case QAccessible::ParagraphBoundary:
        return {[text, size](int at) { return at == 0 || at == size ? at : int(text.lastIndexOf(u'\n', at - 1)) + 1; },
                [text, size](int at) {
                    const qsizetype end = text.indexOf(u'\n', at);
                    return end < 0 ? size : int(end) + 1;
                }};
    case QAccessible::NoBoundary:
        break;
    }
    return {[size](int at) { return at == size ? size : 0; }, [size](int) { return size; }};
}

enum class Around { Before, At, After };

// The piece before, at or after an offset (-1 for the end of the text), with
// its start and end; none (-1, -1) outside the text, as Qt's widgets answer.
QString pieceOf(const QString &text, int offset, QAccessible::TextBoundaryType type, Around which, int *start,
                int *end, const std::function<Edges()> &lines)
{
    const int size = static_cast<int>(text.size());
    *start = *end = -1;
    if (offset == -1)
        offset = size;
    if (size == 0 || offset < 0 || offset > size)
        return {};
    const Edges edges = edgesOf(text, type, lines);
    int from = 0;
    int to = 0;
    switch (which) {
    case Around::At:
        if (type == QAccessible::CharBoundary && offset == size)
            return {};
        from = edges.atOrBefore(std::min(offset, size - 1));
        to = edges.after(std::min(offset, size - 1));
        break;
    case Around::Before:
        to = edges.atOrBefore(offset);
        if (to == 0)
            return {};
        from = edges.atOrBefore(to - 1);
        break;
    case Around::After:
        from = offset == size ? size : edges.after(offset);
        if (from >= size)
            return {};
        to = edges.after(from);
        break;
    }
    *start = from;
    *end = std::min(to, size);
    return text.mid(*start, *end - *start);
}

// A range of a text clamped into it, as Qt's widgets take it: -1 for the end
// stands for the end of the text.
std::pair<int, int> clampedRange(int start, int end, int size)
{
    const int from = std::clamp(start, 0, size);
    return {from, end == -1 ? size : std::clamp(end, from, size)};
}

// Calls of screen readers that Qt's accessibility bridge must not get: it
// asks for the rectangle of every offset of a range it is given, whatever
// its size (2^31 of them from INT_MIN, without end up to INT_MAX), and for
// the place of an object's window without looking whether the window is
// still there. Each call of the bridge's comes to the main thread twice:
// first to Qt's hook for message spies, then as the event that the bridge
// answers it in; such an event is dropped, and Qt answers the caller with an
// error. A range is refused unless it lies inside the text, and any call
// for the text or the place of an object whose window is closed.
class BridgeGuard : public QObject {
public:
    static void install()
    {
        using Spy = void (*)(const QDBusMessage &);
        // Exported by Qt's D-Bus library but declared in none of its public
        // headers: without it, the calls are left to Qt as they come.
        const auto addSpy
            = reinterpret_cast<void (*)(Spy)>(dlsym(RTLD_DEFAULT, "_Z15qDBusAddSpyHookPFvRK12QDBusMessageE"));
        if (addSpy == nullptr)
            return;
        static BridgeGuard guard;
        QCoreApplication::instance()->installEventFilter(&guard);
        addSpy([](const QDBusMessage &call) {
            if (QThread::currentThread() == guard.thread() && call.path().startsWith(QLatin1String(ObjectPaths)))
                guard.coming_.push_back({call, Clock::now()});
        });
    }

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        // The bridge is the program's only virtual D-Bus object; its events
        // come in the order of the calls, each a moment after its call. A
        // call that never reached it (Qt answered it where the bridge was
        // gone) is forgotten once far older than that.
        if (event->type() != QEvent::MetaCall || !receiver->inherits("QDBusVirtualObject"))
            return false;
        while (!coming_.empty() && Clock::now() - coming_.front().seen > std::chrono::seconds(30))
            coming_.pop_front();
        if (coming_.empty())
            return false;
        const QDBusMessage call = coming_.front().call;
        coming_.pop_front();
        return refused(call);
    }

    // Whether the call is one to refuse, with what is known of its object now.
    static bool refused(const QDBusMessage &call)
    {
        const bool text = call.interface() == QLatin1String("org.a11y.atspi.Text");
        if (!text && call.interface() != QLatin1String("org.a11y.atspi.Component"))
            return false;
        bool numbered = false;
        const QAccessible::Id id = call.path().section(u'/', -1).toUInt(&numbered);
        QAccessibleInterface *object = numbered ? QAccessible::accessibleInterface(id) : nullptr;
        if (object == nullptr || !object->isValid())
            return false; // the bridge answers that itself
        const auto *widget = qobject_cast<const QWidget *>(object->object());
        if (widget != nullptr && (!widget->window()->isVisible() || object->window() == nullptr))
            return true;
        const QVariantList arguments = call.arguments();
        if (!text || call.member() != QLatin1String("GetRangeExtents") || arguments.size() < 2
            || object->textInterface() == nullptr)
            return false;
        const int size = object->textInterface()->characterCount();
        const int start = arguments[0].toInt();
        const int end = arguments[1].toInt();
        return start < 0 || start > size || (end != -1 && (end < start || end > size));
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Coming {
        QDBusMessage call;
        Clock::time_point seen;
    };
    static constexpr const char *ObjectPaths = "/org/a11y/atspi/accessible";
    std::deque<Coming> coming_;
};

// Lays a label's text out as the label draws it, from its top-left corner.
void layOut(QTextLayout &layout, const Label &label)
{
    layout.setText(label.text());
    layout.setFont(label.font());
    QTextOption option;
    option.setWrapMode(label.wrapWidth() > 0 ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    const qreal width = label.wrapWidth() > 0 ? label.wrapWidth() : std::numeric_limits<qreal>::max() / 4;
    layout.beginLayout();
    qreal top = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, top));
        top += line.height();
    }
    layout.endLayout();
}

// A label with a click handler is a push button whose press action clicks it;
// any other label is static text. Either is named by its text, which screen
// readers also read through the text interface, character by character.
class LabelInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LabelInterface(Label *label) : QAccessibleWidget(label) {}

    QAccessible::Role role() const override
    {
        return label().OnClick ? QAccessible::Button : QAccessible::StaticText;
    }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? label().text() : QAccessibleWidget::text(kind);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The press action is there only while a mouse click would be taken.
    QStringList actionNames() const override
    {
        const Form *form = formOf();
        return form != nullptr && form->acceptsClick(label()) ? QStringList{pressAction()} : QStringList{};
    }

    // The click runs as the next event, as a mouse click would, so that a
    // handler showing a modal box does not hold up the screen reader's call.
    void doAction(const QString &action) override
    {
        Form *form = formOf();
        if (action != pressAction() || form == nullptr || !form->acceptsClick(label()))
            return;
        QMetaObject::invokeMethod(
            &label(), [form, target = &label()] { form->click(*target); }, Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // The text, read only: no caret, no selection.
    QString text(int start, int end) const override
    {
        const auto [from, to] = clampedRange(start, end, characterCount());
        return label().text().mid(from, to - from);
    }
    int characterCount() const override { return static_cast<int>(label().text().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    void scrollToSubstring(int, int) override {}

    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return pieceOf(label().text(), offset, type, Around::Before, start, end, [this] { return lines(); });
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return pieceOf(label().text(), offset, type, Around::At, start, end, [this] { return lines(); });
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return pieceOf(label().text(), offset, type, Around::After, start, end, [this] { return lines(); });
    }

    QRect characterRect(int offset) const override
    {
        if (offset < 0 || offset >= characterCount())
            return {};
        QTextLayout layout;
        layOut(layout, label());
        const QTextLine line = layout.lineForTextPosition(offset);
        // Edges rounded alike, so that neighbours do not overlap; a space where
        // a line breaks takes no room.
        const int left = qRound(line.cursorToX(offset));
        const int right = qRound(line.cursorToX(offset + 1));
        const QRect local(std::min(left, right), qRound(line.y()), std::abs(right - left), qCeil(line.height()));
        return local.intersected(label().rect()).translated(label().mapToGlobal(QPoint(0, 0)));
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = label().mapFromGlobal(point);
        if (!label().rect().contains(local))
            return -1;
        QTextLayout layout;
        layOut(layout, label());
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (local.y() < line.y() + line.height())
                return std::min(line.xToCursor(local.x(), QTextLine::CursorOnCharacter), characterCount() - 1);
        }
        return -1;
    }

    // A label on a panel labels the panel. Screen readers then leave it out of
    // the window's summary, which they read from the window's description.
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto *panel = dynamic_cast<Panel *>(label().parentWidget());
        if (panel == nullptr || !(match & QAccessible::Labelled))
            return QAccessibleWidget::relations(match);
        return {{QAccessible::queryAccessibleInterface(panel), QAccessible::Labelled}};
    }

private:
    Label &label() const { return *static_cast<Label *>(widget()); }
    Form *formOf() const { return dynamic_cast<Form *>(label().window()); }

    // The lines as the label draws them.
    Edges lines() const
    {
        auto layout = std::make_shared<QTextLayout>();
        layOut(*layout, label());
        const int size = characterCount();
        return {[layout, size](int at) {
                    const QTextLine line = layout->lineForTextPosition(at);
                    return at == size || !line.isValid() ? at : line.textStart();
                },
                [layout](int at) {
                    const QTextLine line = layout->lineForTextPosition(at);
                    return line.isValid() ? line.textStart() + line.textLength() : at + 1;
                }};
    }
};

// The rules box: a read-only text that a screen reader reads by lines,
// words and characters, moving the caret and selecting as the keys do. It
// offers no editing.
class MemoInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MemoInterface(Memo *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.editable = false;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? memo().toPlainText() : QAccessibleWidget::text(kind);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(int start, int end) const override
    {
        const auto [from, to] = clampedRange(start, end, characterCount());
        return memo().toPlainText().mid(from, to - from);
    }
    int characterCount() const override { return memo().document()->characterCount() - 1; }

    int cursorPosition() const override { return memo().textCursor().position(); }
    void setCursorPosition(int position) override { select(position, position); }

    void selection(int index, int *start, int *end) const override
    {
        const QTextCursor cursor = memo().textCursor();
        const bool selected = index == 0 && cursor.hasSelection();
        *start = selected ? cursor.selectionStart() : 0;
        *end = selected ? cursor.selectionEnd() : 0;
    }
    int selectionCount() const override { return memo().textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { select(start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            select(cursorPosition(), cursorPosition());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            select(start, end);
    }
    void scrollToSubstring(int start, int) override
    {
        select(start, start);
        memo().ensureCursorVisible();
    }

    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return pieceOf(memo().toPlainText(), offset, type, Around::Before, start, end, [this] { return lines(); });
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return pieceOf(memo().toPlainText(), offset, type, Around::At, start, end, [this] { return lines(); });
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return pieceOf(memo().toPlainText(), offset, type, Around::After, start, end, [this] { return lines(); });
    }

    QRect characterRect(int offset) const override
    {
        if (offset < 0 || offset >= characterCount())
            return {};
        const QTextBlock block = memo().document()->findBlock(offset);
        const QTextLayout *layout = block.layout();
        const int inBlock = offset - block.position();
        const QTextLine line = layout != nullptr ? layout->lineForTextPosition(inBlock) : QTextLine();
        if (!line.isValid())
            return {};
        QTextCursor at(memo().document());
        at.setPosition(offset);
        const QRect caret = memo().cursorRect(at);
        const int width = qRound(line.cursorToX(inBlock + 1)) - qRound(line.cursorToX(inBlock));
        const QRect local(caret.left(), caret.top(), std::max(width, 0), qCeil(line.height()));
        return local.translated(memo().viewport()->mapToGlobal(QPoint(0, 0)));
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = memo().viewport()->mapFromGlobal(point);
        if (!memo().viewport()->rect().contains(local))
            return -1;
        return memo().cursorForPosition(local).position();
    }

private:
    Memo &memo() const { return *static_cast<Memo *>(widget()); }

    // The caret (and the selection's anchor) where a reader puts them, inside the text.
    void select(int anchor, int position)
    {
        const int size = characterCount();
        QTextCursor cursor = memo().textCursor();
        cursor.setPosition(std::clamp(anchor, 0, size));
        cursor.setPosition(std::clamp(position, 0, size), QTextCursor::KeepAnchor);
        memo().setTextCursor(cursor);
    }

    // The lines as the box shows them, wrapped at its width; a line that
    // ends in a line break holds it.
    Edges lines() const
    {
        const QTextDocument *document = memo().document();
        const int size = characterCount();
        const auto line = [document](int at) -> std::pair<int, int> {
            const QTextBlock block = document->findBlock(at);
            const QTextLayout *layout = block.layout();
            const QTextLine shown
                = layout != nullptr ? layout->lineForTextPosition(at - block.position()) : QTextLine();
            const int blockEnd = block.position() + block.length(); // after the block's break
            if (!shown.isValid()) // not laid out: the block as one line
                return {block.position(), blockEnd};
            const int start = block.position() + shown.textStart();
            const bool last = shown.lineNumber() == layout->lineCount() - 1;
            return {start, last ? blockEnd : start + shown.textLength()};
        };
        return {[line, size](int at) { return at == size ? size : line(at).first; },
                [line](int at) { return std::max(line(at).second, at + 1); }};
    }
};

QAccessibleInterface *interfaceFor(const QString &, QObject *object)
{
    if (auto *label = dynamic_cast<Label *>(object))
        return new LabelInterface(label);
    if (auto *picture = dynamic_cast<Picture *>(object))
        return new PictureInterface(picture);
    if (auto *memo = dynamic_cast<Memo *>(object))
        return new MemoInterface(memo);
    if (auto *form = dynamic_cast<Form *>(object))
        return new FormInterface(form);
    if (object == QCoreApplication::instance())
        return new ApplicationInterface;
    return Narrator::interfaceFor(object);
}

QtMessageHandler shownMessages = nullptr;

// Qt's bridge to the desktop's accessibility layer warns, in no category of
// its own, each time a screen reader is slow to answer for a key that the
// bridge forwarded to it; the key reaches the window all the same.
void withoutBridgeKeyWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("QSpiApplication::")))
        shownMessages(type, context, message);
}

// A screen reader's slowness is not the player's concern: the bridge's own
// warnings stay out of the terminal, unless QT_LOGGING_RULES asks for them.
void quietBridge()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.accessibility.atspi.warning=false"));
    shownMessages = qInstallMessageHandler(withoutBridgeKeyWarnings);
}

} // namespace

void installAccessibility()
{
    QAccessible::installFactory(interfaceFor);
    BridgeGuard::install();
    quietBridge();
}

void announceShowAndHide(QWidget &windowOrControl)
{
    static ShowAndHide filter;
    windowOrControl.installEventFilter(&filter);
}

void describeAsBoard(Picture &board, const std::vector<Picture *> &pieces, std::function<QString(int)> name)
{
    new Board(board, pieces, std::move(name));
}

bool screenReaderListens()
{
    return aWindowShown() && QAccessible::isActive();
}

void announceTextChange(Label &label, const QString &before)
{
    if (!screenReaderListens())
        return;
    QAccessibleEvent named(&label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleTextUpdateEvent text(&label, 0, before, label.text());
    QAccessible::updateAccessibility(&text);
}

void announceImageChange(Picture &picture)
{
    if (Board *board = Board::holding(picture))
        board->changed();
}

} // namespace platform
