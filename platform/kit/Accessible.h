// Our controls as screen readers see them: the desktop's accessibility layer
// (AT-SPI on Linux, through Qt) gets each one's role, name, place and, for a
// clickable label, a press action that clicks it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace platform {

class Label;
class Picture;

// Makes Qt describe our windows, labels and pictures; the application does
// this once, before any window is built.
void installAccessibility();

// Makes the program's showing and hiding of a window or a control known to
// screen readers.
void announceShowAndHide(QWidget &windowOrControl);

// Names a picture after the pieces lying on it: `name` is given how many of
// `pieces` are shown with a picture. The pieces themselves stay out of the
// accessibility tree, and a change of the count is announced as a change of
// the board's name. All of them are children of one window.
void describeAsBoard(Picture &board, const std::vector<Picture *> &pieces, std::function<QString(int shown)> name);

// Whether a screen reader listens to the program. Until one of the program's
// windows has been shown, none has met any of its controls and there is
// nothing to tell; asking Qt builds its bridge to the accessibility bus (a
// call on the session bus and a look at the X server), which can wait until
// the main window is on its way to the screen.
bool screenReaderListens();

// What a label announces when its text changes: its new name and the text
// replaced.
void announceTextChange(Label &label, const QString &before);
// What a picture announces when its image changes (a board's count).
void announceImageChange(Picture &picture);

} // namespace platform
