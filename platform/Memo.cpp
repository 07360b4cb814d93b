/*
 * Shows a Windows-1250 text file in a read-only box: the file is read whole, decoded, and handed
 * to the widget only when its text has changed.
 */
#include "Memo.h"

#include "Failure.h"

#include <QFile>
#include <QKeyEvent>
#include <QStringDecoder>

namespace platform {

QString textFromWindows1250(const QByteArray &bytes)
{
    // The text ends at the first zero byte: "ab\0cd" gives "ab".
    const qsizetype nul = bytes.indexOf('\0');
    QStringDecoder decoder("windows-1250");
    QString text = decoder.decode(nul < 0 ? bytes : bytes.left(nul));
    // Pairs go first; otherwise each "\r\n" would become two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

Memo::Memo(QWidget *parent, const QRect &geometry, const QFont &font) : QPlainTextEdit(parent)
{
    setGeometry(geometry);
    setFont(font);
    setReadOnly(true);
    // After setReadOnly(), which sets these flags itself.
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
}

void Memo::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("FileOpenError", ("Cannot open file " + path).toStdString());
    // Counted in bytes, before reading; exactly Capacity still passes.
    if (file.size() > Capacity)
        throw Failure("TextTooLarge", "Text exceeds memo capacity");
    const QString text = textFromWindows1250(file.readAll());
    file.close();
    // setPlainText() would reset the scroll position and selection, so an unchanged text is left
    // alone.
    if (text != loaded_) {
        loaded_ = text;
        setPlainText(text);
    }
}

void Memo::keyPressEvent(QKeyEvent *event)
{
    // Accepted without action, these keys don't travel on to the parent window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QPlainTextEdit::keyPressEvent(event);
    }
}

} // namespace platform
