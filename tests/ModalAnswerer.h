// Answers the program's message boxes the way a person would: it notes what
// each box said, keeps it open for a while, then presses its "OK".
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

class ModalAnswerer : public QObject {
public:
    // holdMs: how long each box stays open before "OK" is pressed.
    explicit ModalAnswerer(int holdMs = 0) : holdMs_(holdMs)
    {
        poll_.setInterval(2);
        connect(&poll_, &QTimer::timeout, this, &ModalAnswerer::look);
        poll_.start();
    }

    QList<SeenBox> seen;
    // Called when a box is seen, before it is answered (e.g. to look behind it).
    std::function<void(QMessageBox *)> onShown;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        seen.append({box->windowTitle(), box->text(), box->icon()});
        if (onShown)
            onShown(box);
        QTimer::singleShot(holdMs_, box, [box] { box->button(QMessageBox::Ok)->click(); });
    }

    int holdMs_;
    QTimer poll_;
};
