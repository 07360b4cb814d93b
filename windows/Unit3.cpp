#include "Unit3.h"

#include "Fonts.h"

TForm3 *Form3 = nullptr;

TForm3::TForm3() : platform::Form(QStringLiteral("Pravidla"), 200, 200)
{
    Memo1 = new platform::Memo(this, {8, 8, 185, 153}, platform::windowsFont(QStringLiteral("MS Sans Serif"), 13));
    Memo1->setAccessibleName(QStringLiteral("Pravidla")); // the box has no label of its own
    Button1 = new platform::PushButton(this, {56, 168, 75, 25}, QStringLiteral("OK"), false, platform::mrNone);
    bindEvents();
}

void TForm3::bindEvents()
{
    OnActivate = [this] { FormActivate(); };
    Button1->OnClick = [this] { Button1Click(); };
}

// Read afresh at every showing, so a changed file shows the next time.
void TForm3::FormActivate()
{
    Memo1->loadFromFile(QStringLiteral("soubory/pravidla.dat"));
}

void TForm3::Button1Click()
{
    close();
}
