// Plays one step of a mouse path written as text, through the window as a
// real mouse would: m<place> moves, c<place> clicks with the left button,
// d<place> double-clicks with it, p<button><place> presses and r<button><place>
// releases, with the buttons L, R and M. `at` says where a place is.
#pragma once

#include <QTest>
#include <QWindow>
#include <functional>

inline void playMouseStep(QWindow *window, const QString &step, const std::function<QPoint(const QString &)> &at)
{
    const QChar what = step[0];
    if (what == 'm') {
        QTest::mouseMove(window, at(step.mid(1)));
    } else if (what == 'c') {
        QTest::mouseClick(window, Qt::LeftButton, {}, at(step.mid(1)));
    } else if (what == 'd') {
        QTest::mouseDClick(window, Qt::LeftButton, {}, at(step.mid(1)));
    } else {
        const Qt::MouseButton button = step[1] == 'L' ? Qt::LeftButton
                                       : step[1] == 'R' ? Qt::RightButton
                                                        : Qt::MiddleButton;
        if (what == 'p')
            QTest::mousePress(window, button, {}, at(step.mid(2)));
        else
            QTest::mouseRelease(window, button, {}, at(step.mid(2)));
    }
}
