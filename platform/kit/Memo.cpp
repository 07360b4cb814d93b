#include "Memo.h"

#include "DataFile.h"
#include "Failure.h"

#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QStringDecoder>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace platform {

namespace {

// A broken row holds at most this many characters, also where the font gives
// characters no width.
constexpr qsizetype MaxRow = 256;

// The distance between tab stops in the box, in pixels.
constexpr qreal TabStop = 80;

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Gathers rows into paragraphs of at most LongLine characters, the rows of a
// paragraph separated by line separators: Qt's text box lays out a whole
// paragraph at a time, and pays dearly for every paragraph of millions.
class Paragraphs {
public:
    explicit Paragraphs(qsizetype capacity) { text_.reserve(capacity); }

    void add(QStringView row)
    {
        if (!first_) {
            const bool fits = length_ + 1 + row.size() <= LongLine;
            text_ += fits ? QChar(QChar::LineSeparator) : QChar(u'\n');
            length_ = fits ? length_ + 1 : 0;
        }
        first_ = false;
        text_ += row;
        length_ += row.size();
    }

    QString text() const { return text_; }

private:
    QString text_;
    qsizetype length_ = 0; // of the last paragraph
    bool first_ = true;
};

// Breaks lines greedily, measuring each kind of character once.
class LineBreaker {
public:
    LineBreaker(const QFont &font, qreal width) : metrics_(font), width_(width) {}

    void append(QStringView line, Paragraphs &rows)
    {
        qsizetype start = 0;       // where the current row starts
        qsizetype afterSpace = -1; // just after the row's last space or tab
        qreal used = 0;            // width of the row so far
        qreal usedAtSpace = 0;     // width of the row up to afterSpace
        const auto endRow = [&](qsizetype end) {
            rows.add(line.mid(start, end - start));
            start = end;
            afterSpace = -1;
        };
        // A tab reaches the next tab stop: measured from our position, which is
        // never left of Qt's, it never falls short of Qt's either.
        const auto advance = [&](QChar c) {
            return c == u'\t' ? (std::floor(used / TabStop) + 1) * TabStop - used : extentOf(c).advance;
        };
        // Qt keeps on a line the ink of its last character too.
        const auto full = [&](qsizetype i) {
            const QChar c = line[i];
            const qreal ink = advance(c) + (c == u'\t' ? 0 : extentOf(c).overhang);
            return i > start && (used + ink > width_ || i - start >= MaxRow);
        };

        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (full(i)) {
                if (c == u' ') { // a space that does not fit stays at the end of its row (a tab does not)
                    endRow(i + 1);
                    used = 0;
                    continue;
                }
                const bool atSpace = afterSpace > start;
                used = atSpace ? used - usedAtSpace : 0;
                endRow(atSpace ? afterSpace : i);
                if (full(i)) { // the word after that space is too wide by itself
                    endRow(i);
                    used = 0;
                }
            }
            used += advance(c);
            if (isSpace(c)) {
                afterSpace = i + 1;
                usedAtSpace = used;
            }
        }
        if (start < line.size())
            rows.add(line.mid(start));
    }

private:
    // A character's advance, and how far its ink reaches past it; both rounded
    // up, so that a row never turns out wider on screen than measured here.
    struct Extent {
        qreal advance = -1; // not measured yet
        qreal overhang = 0;
    };

    const Extent &extentOf(QChar c)
    {
        const char16_t code = c.unicode();
        Extent &extent = code < extents_.size() ? extents_[code] : otherExtents_[code];
        if (extent.advance < 0)
            extent = {std::ceil(metrics_.horizontalAdvance(c)), std::ceil(std::max<qreal>(0, -metrics_.rightBearing(c)))};
        return extent;
    }

    QFontMetricsF metrics_;
    qreal width_;
    // By character, filled as met: Windows-1250 letters lie below U+0300.
    std::array<Extent, 0x300> extents_;
    QHash<char16_t, Extent> otherExtents_;
};

} // namespace

QString textFromWindows1250(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    QStringDecoder decoder("windows-1250");
    QString text = decoder.decode(nul < 0 ? bytes : bytes.left(nul));
    // One pass: QString::replace moves the rest of the text at every CR LF.
    QChar *kept = text.data();
    const QChar *end = kept + text.size();
    for (const QChar *c = kept; c != end; ++c) {
        if (*c == u'\r' && c + 1 != end && c[1] == u'\n')
            continue;
        *kept++ = *c == u'\r' ? QChar(u'\n') : *c;
    }
    text.truncate(kept - text.constData());
    return text;
}

QString boxText(const QString &text, const QFont &font, qreal width)
{
    Paragraphs rows(text.size() + text.size() / 16);
    std::optional<LineBreaker> breaker; // made for the first long line
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        const QStringView line = QStringView(text).mid(start, (end < 0 ? text.size() : end) - start);
        if (line.size() > LongLine)
            (breaker ? *breaker : breaker.emplace(font, width)).append(line, rows);
        else
            rows.add(line);
        if (end < 0)
            return rows.text();
        start = end + 1;
    }
}

Memo::Memo(QWidget *parent, const QRect &geometry, const QFont &font) : QPlainTextEdit(parent)
{
    setGeometry(geometry);
    setFont(font);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setTabStopDistance(TabStop);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
}

void Memo::loadFromFile(const QString &path)
{
    try {
        std::vector<unsigned char> bytes;
        try {
            bytes = files::readDataFile(path.toStdString(), Capacity);
        } catch (const files::ReadFailure &failure) {
            if (failure.reason() == files::ReadFailure::Reason::TooLarge)
                throw Failure("TextTooLarge", "Text exceeds memo capacity");
            throw Failure("FileOpenError", ("Cannot open file " + path).toStdString());
        }
        const QString text = textFromWindows1250(
            QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
        if (text == loaded_)
            return;
        loaded_ = text;
        setPlainText(boxText(text, font(), rowWidth()));
    } catch (const std::bad_alloc &) {
        // A text that the machine has no room for is more than the box takes.
        throw Failure("TextTooLarge", "Text exceeds memo capacity");
    }
}

qreal Memo::rowWidth() const
{
    return contentsRect().width() - 2 * document()->documentMargin();
}

void Memo::keyPressEvent(QKeyEvent *event)
{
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
