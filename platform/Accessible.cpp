#include "Accessible.h"

#include "Form.h"
#include "Label.h"
#include "Narrator.h"
#include "Panel.h"
#include "Picture.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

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
        if (!QAccessible::isActive() || pending_)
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
        if (event->type() != QEvent::ShowToParent && event->type() != QEvent::HideToParent)
            return false;
        auto &widget = static_cast<QWidget &>(*watched);
        if (Board *board = Board::holding(widget)) {
            board->changed();
        } else if (QAccessible::isActive()) {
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
    QString text(int start, int end) const override { return label().text().mid(start, end - start); }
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
};

QAccessibleInterface *interfaceFor(const QString &, QObject *object)
{
    if (auto *label = dynamic_cast<Label *>(object))
        return new LabelInterface(label);
    if (auto *picture = dynamic_cast<Picture *>(object))
        return new PictureInterface(picture);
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

void announceTextChange(Label &label, const QString &before)
{
    if (!QAccessible::isActive())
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
