#include "Unit2.h"

#include "Fonts.h"

#include <QApplication>
#include <QIcon>

TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox() : platform::Form(QStringLiteral("O hře"), 298, 213, Border::Dialog)
{
    const QFont panelFont = platform::windowsFont(QStringLiteral("MS Sans Serif"), 11);
    const QColor white(255, 255, 255);
    Panel1 = new platform::Panel(this, {8, 8, 281, 161});
    ProgramIcon = new platform::Picture(Panel1, {8, 8, 65, 57}, false);
    ProgramIcon->setImage(QApplication::windowIcon().pixmap(32, 32).toImage());
    ProductName = new platform::Label(Panel1, 88, 16, QStringLiteral("Pelmora"), panelFont, white);
    Version = new platform::Label(Panel1, 88, 40, QStringLiteral("Dravelin"), panelFont, white);
    Comments = new platform::Label(Panel1, 8, 104, QStringLiteral("Hra je zdarma. Vydáno roku 2026, více na www.dravelin.cz"),
                                   panelFont, white);
    Comments->setWordWrap(171);
    // What screen readers say of the box when it opens: its labels, the name
    // and the maker among them, which are too short for them to read alone.
    setAccessibleDescription(ProductName->text() + QStringLiteral(", ") + Version->text() + QStringLiteral(". ")
                             + Comments->text());
    OKButton = new platform::PushButton(this, {111, 180, 75, 25}, QStringLiteral("OK"), true, platform::mrOk);
}
