/*
 * Builds every box through MakeBox, which captions it with the title SetMessageTitle stored on the
 * application object, shows the text as plain text and deletes the box when it closes; exec()
 * waits for the user, open() returns at once.
 */
#include "platform/widgets/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Kept with the application object, which lives exactly as long as the boxes it shows.
constexpr const char* TitleProperty = "vandrelMessageTitle";

QMessageBox* MakeBox(QWidget* parent, const QString& text) {
    // With no application object yet, the caption is simply empty.
    QString title = qApp ? qApp->property(TitleProperty).toString() : QString();
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);  // messages quote file and device text
    box->setObjectName("MessageBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}  // namespace

void SetMessageTitle(const QString& title) {
    qApp->setProperty(TitleProperty, title);
}

void ShowMessage(QWidget* parent, const QString& text) {
    MakeBox(parent, text)->exec();
}

void ShowMessageLater(QWidget* parent, const QString& text) {
    MakeBox(parent, text)->open();
}

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox* box = MakeBox(parent, text);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // No is the default button, so Enter alone answers no.
    box->setDefaultButton(QMessageBox::No);
    box->button(QMessageBox::Yes)->setText("Да");
    box->button(QMessageBox::No)->setText("Нет");
    return box->exec() == QMessageBox::Yes;
}
