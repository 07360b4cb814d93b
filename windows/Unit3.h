// The rules window: the text of the rules file in a read-only box.
#pragma once

#include "Form.h"
#include "Memo.h"
#include "PushButton.h"

class TForm3 : public platform::Form {
public:
    TForm3();

    // In tab order.
    platform::Memo *Memo1;
    platform::PushButton *Button1;

private:
    void bindEvents();

    void FormActivate();
    void Button1Click();
};

extern TForm3 *Form3;
