/*
 * Draws a caption bar inside a frameless window and lets the user move or close the window with
 * it. The bar is both a child of the window and its event filter: show and resize events stretch
 * it over the window's top edge, and a title change repaints it. Room for it is made once, at the
 * first show, so the layout or the placed children must exist by then. A left press either arms
 * the close box or starts a move, and the release then decides whether the window closes.
 */
#include "TitleBar.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

namespace platform {

namespace {
constexpr int CloseBoxSize = 16;
constexpr int IconSize = 16;
constexpr int Padding = 4;
} // namespace

bool TitleBar::drawnByProgram()
{
    // The prefix also matches platform plugin variants such as "wayland-egl".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

TitleBar::TitleBar(QWidget *window) : QWidget(window), window_(window)
{
    // Qt drops the frameless hint while any title bar hint is set.
    window->setWindowFlags((window->windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
    // The font in which Qt's message box makes room for its title.
    setFont(QApplication::font("QMdiSubWindowTitleBar"));
    // Without this, mouse events the bar does not handle, such as moves, would go on to the
    // window.
    setAttribute(Qt::WA_NoMousePropagation);
    window->installEventFilter(this);
}

// Before the window is first shown: its laid-out content gets a larger top
// margin, placed content moves down, and a fixed size grows by the bar.
void TitleBar::makeRoom()
{
    roomMade_ = true;
    if (QLayout *layout = window_->layout()) {
        QMargins margins = layout->contentsMargins();
        margins.setTop(margins.top() + Height);
        layout->setContentsMargins(margins);
        return;
    }
    // Child windows are skipped because their position is not relative to this window. A control
    // at y = 10 moves to 34, and a window 200 high becomes 224.
    for (QObject *child : window_->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget != nullptr && widget != this && !widget->isWindow())
            widget->move(widget->pos() + QPoint(0, Height));
    }
    window_->setFixedSize(window_->width(), window_->height() + Height);
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_) {
        if (event->type() == QEvent::Show && !roomMade_)
            makeRoom();
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
            setGeometry(0, 0, window_->width(), Height);
            // Siblings created after the bar would otherwise be stacked above it.
            raise();
        }
        if (event->type() == QEvent::WindowTitleChange)
            update();
    }
    return QWidget::eventFilter(watched, event);
}

QRect TitleBar::closeBox() const
{
    return {width() - Padding - CloseBoxSize, (Height - CloseBoxSize) / 2, CloseBoxSize, CloseBoxSize};
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Button));
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawLine(0, Height - 1, width() - 1, Height - 1);

    int left = Padding;
    const QPixmap icon = window_->windowIcon().pixmap(IconSize, IconSize);
    if (!icon.isNull()) {
        painter.drawPixmap(left, (Height - IconSize) / 2, icon);
        left += IconSize + Padding;
    }
    // The caption is centred on the bar, never covered by the icon or the box.
    const QRect free(left, 0, closeBox().left() - Padding - left, Height);
    QRect caption(0, 0, width(), Height);
    const int captionWidth = fontMetrics().horizontalAdvance(window_->windowTitle());
    // With a width of 300 and an icon, the free span runs from 24 to 275, so captions up to 2 *
    // min(126, 125) = 250 pixels stay centred on the bar; wider ones are centred in the free span
    // and elided to its 252 pixels.
    if (captionWidth > 2 * std::min(width() / 2 - free.left(), free.right() - width() / 2))
        caption = free;
    painter.setPen(colours.color(QPalette::ButtonText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(window_->windowTitle(), Qt::ElideRight, free.width()));

    const QRectF cross = QRectF(closeBox()).adjusted(4, 4, -4, -4);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours.color(QPalette::ButtonText), 1.5));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.bottomLeft(), cross.topRight());
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    closePressed_ = closeBox().contains(event->position().toPoint());
    // The windowing system carries out the drag, as a Wayland client cannot position its own
    // window.
    if (!closePressed_)
        window_->windowHandle()->startSystemMove();
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release here even when the pointer has left the bar, so dragging off the box
    // cancels the close.
    const bool onCloseBox = closeBox().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && closePressed_ && onCloseBox)
        window_->close();
    closePressed_ = false;
}

} // namespace platform
