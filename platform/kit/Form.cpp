#include "Form.h"

#include "Accessible.h"
#include "Control.h"
#include "Fonts.h"
#include "Guard.h"
#include "ScreenCentring.h"
#include "Timer.h"
#include "TitleBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIconEngine>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace platform {

namespace {

bool isPlainEnter(const QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// An icon that is there but has no picture at any size. A window without an
// icon of its own would take the program's; with this one it carries none.
class NoIcon : public QIconEngine {
public:
    void paint(QPainter *, const QRect &, QIcon::Mode, QIcon::State) override {}
    QPixmap pixmap(const QSize &, QIcon::Mode, QIcon::State) override { return {}; }
    QPixmap scaledPixmap(const QSize &, QIcon::Mode, QIcon::State, qreal) override { return {}; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {}; }
    bool isNull() override { return false; }
    QIconEngine *clone() const override { return new NoIcon; }
};

// The handlers of a press and of a click, as the mouse and screen readers run them.
void runPress(Control &control, Qt::MouseButton button)
{
    if (control.OnMouseDown)
        guard([&control, button] { control.OnMouseDown(button); });
}

void runClick(Control &control)
{
    if (control.OnClick)
        guard(control.OnClick);
}

} // namespace

Form::Form(const QString &caption, int clientWidth, int clientHeight, Border border)
    : QWidget(nullptr, (border == Border::Dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint
                           | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(caption);
    setFixedSize(clientWidth, clientHeight);
    setFont(windowsFont(QStringLiteral("MS Sans Serif"), 11));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    setPalette(colours);
    setAutoFillBackground(true);
    setMouseTracking(true);
    announceShowAndHide(*this);
    if (border == Border::Dialog)
        setWindowIcon(QIcon(new NoIcon));
    if (TitleBar::drawnByProgram())
        new TitleBar(this);
}

void Form::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (placed_)
        return; // later showings keep the place where the window was left
    placed_ = true;
    centreOnScreen(*this);
    windowHandle()->installEventFilter(this);
    // On a monitor of another scale the X window keeps its size in the X
    // server's pixels, and the window manager keeps it to the old size hints:
    // asked anew, the fixed size gets the new monitor's pixels. The largest
    // size steps aside for a moment, as Qt passes on only sizes that change.
    connect(windowHandle(), &QWindow::screenChanged, this, [this, ratio = devicePixelRatioF()]() mutable {
        if (devicePixelRatioF() == ratio)
            return;
        ratio = devicePixelRatioF();
        const QSize fixed = minimumSize();
        setMaximumSize(fixed + QSize(1, 1));
        setFixedSize(fixed);
    });
}

// The first exposure, seen before the window paints its first frame.
bool Form::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        exposed_ = true;
        for (Timer *timer : timers())
            timer->windowExposed();
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<Timer *> Form::timers() const
{
    std::vector<Timer *> found;
    for (QObject *child : children()) {
        if (auto *timer = dynamic_cast<Timer *>(child))
            found.push_back(timer);
    }
    return found;
}

int Form::showModal()
{
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    // Activated once the loop runs, after the hiding of an earlier showing has
    // been dealt with; the control that had the focus gets it back.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
        if (QWidget *remembered = focusWidget())
            remembered->setFocus(Qt::ActiveWindowFocusReason);
        else
            focusNextChild();
        if (OnActivate)
            guard(OnActivate);
    });

    QEventLoop loop;
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void Form::setModalResult(int result)
{
    modalResult_ = result;
    if (modalLoop_ != nullptr && result != mrNone)
        modalLoop_->quit();
}

void Form::closeEvent(QCloseEvent *event)
{
    if (modalLoop_ != nullptr && modalResult_ == mrNone)
        setModalResult(mrCancel);
    QWidget::closeEvent(event);
}

void Form::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier) {
        close();
        return;
    }
    if (isPlainEnter(event)) {
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

Control *Form::controlAt(QPointF position) const
{
    // Children are kept in creation order: the last one is drawn on top.
    const QObjectList &list = children();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto *control = dynamic_cast<Control *>(*it);
        if (control != nullptr && control->isVisible() && control->geometry().contains(position.toPoint()))
            return control;
    }
    return nullptr;
}

void Form::mouseMoveEvent(QMouseEvent *event)
{
    Control *target = captured_ != nullptr ? captured_ : controlAt(event->position());
    if (target != nullptr && target->isVisible() && target->OnMouseMove)
        guard(target->OnMouseMove);
}

void Form::press(QMouseEvent *event, bool startsClick)
{
    Control *target = controlAt(event->position());
    if (event->button() == Qt::LeftButton) {
        captured_ = target;
        clickStart_ = startsClick ? target : nullptr;
    }
    if (target != nullptr)
        runPress(*target, event->button());
}

void Form::mousePressEvent(QMouseEvent *event)
{
    press(event, true);
}

// The second press of a double click is a press, but it starts no click.
void Form::mouseDoubleClickEvent(QMouseEvent *event)
{
    press(event, false);
}

void Form::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Control *started = clickStart_;
    captured_ = nullptr;
    clickStart_ = nullptr;
    if (started != nullptr && started == controlAt(event->position()))
        runClick(*started);
}

bool Form::acceptsClick(const Control &control) const
{
    const QWidget *modal = QApplication::activeModalWidget();
    return control.OnClick && control.window() == this && control.isVisible() && (modal == nullptr || modal == this);
}

void Form::click(Control &control)
{
    if (!acceptsClick(control))
        return;
    runPress(control, Qt::LeftButton);
    if (acceptsClick(control))
        runClick(control);
}

} // namespace platform

