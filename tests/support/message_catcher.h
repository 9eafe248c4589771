#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <vector>

// Closes every message box that comes up while it lives and keeps their texts, so a test
// can type into a field whose handling shows a modal box.
class MessageCatcher {
  public:
    MessageCatcher() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { CloseOpenBoxes(); });
        timer.start();
    }
    ~MessageCatcher() { CloseOpenBoxes(); }

    // Texts of the boxes seen so far, boxes that are still open included.
    const std::vector<QString>& Texts() {
        CloseOpenBoxes();
        return texts;
    }

  private:
    void CloseOpenBoxes() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                texts.push_back(box->text());
                box->done(QMessageBox::Ok);
            }
        }
    }
    QTimer timer;
    std::vector<QString> texts;
};
