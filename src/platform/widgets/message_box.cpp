#include "platform/widgets/message_box.h"

#include <QMessageBox>

namespace {

QMessageBox* MakeBox(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    box->setObjectName("MessageBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text) {
    MakeBox(parent, text)->exec();
}

void ShowMessageLater(QWidget* parent, const QString& text) {
    MakeBox(parent, text)->open();
}
