/*
 * Draws text on one line or wrapped, and fits the widget's size to it. A change of text or
 * wrapping clears a flag; a visible label is measured at once, a hidden one in its next show
 * event. Painting and measuring share the same flags, so lines break alike in both.
 */
#include "Label.h"

#include "Accessible.h"

#include <QPainter>
#include <utility>

namespace platform {

Label::Label(QWidget *parent, int left, int top, const QString &text, const QFont &font, QColor colour)
    : Control(parent), text_(text), colour_(colour)
{
    setFont(font);
    move(left, top);
    fitToTextWhenShown();
}

void Label::setText(const QString &text)
{
    if (text == text_)
        return;
    const QString before = std::exchange(text_, text);
    fitToTextWhenShown();
    update();
    announceTextChange(*this, before);
    // Runs last, with the new text in place; what it throws reaches setText's caller.
    if (OnChange)
        OnChange();
}

void Label::setColour(QColor colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void Label::setWordWrap(int width)
{
    wrapWidth_ = width;
    fitToTextWhenShown();
    update();
}

int Label::textFlags() const
{
    // Plain text only: no markup, no mnemonics.
    return Qt::AlignLeft | Qt::AlignTop | (wrapWidth_ > 0 ? Qt::TextWordWrap : Qt::TextSingleLine);
}

void Label::fitToTextWhenShown()
{
    fitted_ = false;
    if (isVisible())
        fitToText();
}

void Label::showEvent(QShowEvent *)
{
    if (!fitted_)
        fitToText();
}

void Label::fitToText()
{
    fitted_ = true;
    const QFontMetrics metrics(font());
    if (wrapWidth_ > 0) {
        // The height of 0 sets no limit: the bounding rectangle grows down with the wrapped lines.
        resize(metrics.boundingRect(QRect(0, 0, wrapWidth_, 0), textFlags(), text_).size());
    } else {
        resize(metrics.horizontalAdvance(text_), metrics.height());
    }
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(colour_);
    painter.setFont(font());
    painter.drawText(rect(), textFlags(), text_);
}

} // namespace platform
