// Hostile rules files, converted and laid out as the rules window's text box
// does: every input shows as its lines of text, long lines broken into rows
// that each lay out as one line within the box's width, in paragraphs of
// bounded length.
#include "Fonts.h"
#include "Memo.h"

#include <QApplication>
#include <QTextLayout>
#include <cstdint>
#include <cstdlib>

namespace {

// The rules window's box: its font, the width of its lines and its text options.
QFont font;
qreal width = 0;
QTextOption option;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Qt's layout of rows joined by line separators, as the box lays out a paragraph.
int linesOf(const QStringList &rows)
{
    QTextLayout layout(rows.join(QChar::LineSeparator), font);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    platform::installFontSubstitutes();
    const platform::Memo memo(nullptr, {8, 8, 185, 153}, platform::windowsFont(QStringLiteral("MS Sans Serif"), 13));
    font = memo.font();
    width = memo.rowWidth();
    option = memo.document()->defaultTextOption();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = platform::textFromWindows1250(bytes);
    require(!text.contains(u'\r') && !text.contains(QChar(0)));
    const QStringList paragraphs = platform::boxText(text, font, width).split(u'\n');
    QStringList rows;
    for (const QString &paragraph : paragraphs) {
        require(paragraph.size() <= platform::LongLine);
        rows += paragraph.split(QChar::LineSeparator);
    }
    // Each line is its rows joined; the rows of a long line lay out as one
    // line each, a short line is a row by itself.
    qsizetype row = 0;
    for (const QString &line : text.split(u'\n')) {
        require(row < rows.size());
        if (line.size() <= platform::LongLine) {
            require(rows[row++] == line);
            continue;
        }
        const qsizetype first = row;
        qsizetype joined = 0;
        while (joined < line.size() && row < rows.size()) {
            require(!rows[row].isEmpty());
            joined += rows[row++].size();
        }
        const QStringList pieces = rows.mid(first, row - first);
        require(pieces.join(QString()) == line && linesOf(pieces) == pieces.size());
    }
    require(row == rows.size());
    return 0;
}
