// A read-only multi-line text box without scroll bars: a long text is read by
// moving the caret.
#pragma once

#include <QPlainTextEdit>

namespace platform {

class Memo : public QPlainTextEdit {
public:
    // The largest text the box takes, in bytes of its file.
    static constexpr std::size_t Capacity = 16 * 1024 * 1024;

    Memo(QWidget *parent, const QRect &geometry, const QFont &font);

    // Replaces the text by a Windows-1250 text file's; a text equal to the shown
    // one leaves the box (scroll position and caret) as it is. Throws Failure.
    void loadFromFile(const QString &path);
    // The width that Qt's layout leaves for a line of text: the box's inside
    // less the document's margins.
    qreal rowWidth() const;

protected:
    // The box keeps Enter and Esc for itself, so they never reach the window.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString loaded_; // the text as last read, before the box's own conversions
};

// A Windows-1250 text as the box shows it: up to the first NUL, with CR LF,
// lone CR and lone LF all ending a line.
QString textFromWindows1250(const QByteArray &bytes);

// Lines up to this many characters are wrapped by Qt's own layout, whose cost
// grows with the square of a line's longest stretch without a space.
constexpr qsizetype LongLine = 1024;

// The text as the box holds it. Longer lines are broken into rows of at most
// `width` pixels in `font`: after the last space that fits, or else after the
// last character that fits; every row keeps at least one character and at
// most a few hundred. Rows are gathered into paragraphs ('\n') of at most
// LongLine characters, separated inside them by QChar::LineSeparator. So
// laying out the text and moving through it cost in proportion to its length.
QString boxText(const QString &text, const QFont &font, qreal width);

} // namespace platform
