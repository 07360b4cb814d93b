// The About box: the program's name, its maker and a word about the game.
#pragma once

#include "Form.h"
#include "Label.h"
#include "Panel.h"
#include "Picture.h"
#include "PushButton.h"

class TAboutBox : public platform::Form {
public:
    TAboutBox();

    platform::Panel *Panel1;
    platform::Picture *ProgramIcon;
    platform::Label *ProductName;
    platform::Label *Version;
    platform::Label *Comments;
    platform::PushButton *OKButton;
};

extern TAboutBox *AboutBox;
