// A push button. Enter or Space presses it while it has the focus; a button
// with a modal result ends its window's modal showing with that result.
#pragma once

#include <QPushButton>
#include <functional>

namespace platform {

class Form;

class PushButton : public QPushButton {
public:
    PushButton(Form *form, const QRect &geometry, const QString &caption, bool isDefault, int modalResult);

    std::function<void()> OnClick;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Form *form_;
    int modalResult_;
};

} // namespace platform
