#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

// Runs `work` on the first visible top-level dialog named `name` once it is up (a modal one
// opens inside the click that raised it); a dialog still open after that is rejected, so
// that a failing test never hangs.
inline void WhenShown(const QString& name, std::function<void(QDialog*)> work) {
    auto* poll = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (dialog && dialog->isVisible() && dialog->objectName() == name) {
                poll->stop();
                poll->deleteLater();
                work(dialog);
                if (dialog->isVisible())
                    QTimer::singleShot(5000, dialog, &QDialog::reject);
                return;
            }
        }
        if (started->elapsed() > 15000) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}
