// Every modal box of the program goes through these functions.
#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// The game's message box: the text, no icon, one "OK" for Enter and Esc alike.
void showMessage(const QString &text);
// The standard error box of a failing handler.
void showError(const QString &failureText);
// The box of a failure while the windows are being built.
void showApplicationError(const QString &kind, std::uintptr_t address, const QString &failureText);

// The texts of the two error boxes.
QString errorBoxText(const QString &failureText);
QString applicationErrorText(const QString &kind, const QString &module, std::uintptr_t address,
                             const QString &failureText);

} // namespace platform
