// A transparent text label, sized to its text.
#pragma once

#include "Control.h"

#include <QColor>
#include <QFont>

namespace platform {

class Label : public Control {
public:
    Label(QWidget *parent, int left, int top, const QString &text, const QFont &font, QColor colour);

    QString text() const { return text_; }
    void setText(const QString &text);
    // After setText changed the text, within the handler that set it.
    std::function<void()> OnChange;
    QColor colour() const { return colour_; }
    // Setting the colour the label already has changes and repaints nothing.
    void setColour(QColor colour);
    // Breaks the text into lines at word boundaries within width.
    void setWordWrap(int width);
    int wrapWidth() const { return wrapWidth_; } // 0: a single line

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Measuring text loads the fonts, so a label measures itself only once it
    // shows: a window whose labels are all hidden opens without them.
    void fitToTextWhenShown();
    void fitToText();
    int textFlags() const;

    QString text_;
    QColor colour_;
    int wrapWidth_ = 0; // 0: a single line
    bool fitted_ = false;
};

} // namespace platform
