/*
 * Builds and runs the modal dialog that edits one pack and saves it to the book before the dialog
 * closes. Save refuses an empty label itself; otherwise it adds a pack whose id is 0 or updates
 * one that has an id, passing on the store's failure. The OK handler copies the trimmed fields
 * into a copy of the pack. On failure the message shows in red and the dialog stays open with what
 * was typed; on success the copy replaces the pack that the function returns.
 */
#include "book/pack_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* Field(QWidget* parent, const char* name, const QString& text) {
    auto* field = new QLineEdit(text, parent);
    // The object name lets each field be found by name.
    field->setObjectName(name);
    return field;
}

// The store's own refusal, or one said before the store is asked.
book::Failure Save(book::Store& store, book::Pack& pack) {
    // A label of spaces counts as empty.
    if (pack.label.trimmed().isEmpty())
        return {book::Failure::Cause::Other, "Введите метку пакета: номер, клиента или заказ"};
    // An id of 0 marks a pack not yet in the book.
    return pack.id == 0 ? store.AddPack(pack) : store.UpdatePack(pack);
}

}  // namespace

std::optional<book::Pack> EditPackDialog(QWidget* parent, book::Store& store, book::Pack pack) {
    QDialog dialog(parent);
    dialog.setObjectName("PackDialog");
    dialog.setWindowTitle(pack.id == 0 ? "Новый пакет" : "Пакет");
    if (parent)
        dialog.setFont(parent->font());
    QLineEdit* label = Field(&dialog, "PackLabel", pack.label);
    QLineEdit* vin = Field(&dialog, "PackVin", pack.vin);
    QLineEdit* customer = Field(&dialog, "PackCustomer", pack.customer);
    QLineEdit* car = Field(&dialog, "PackCar", pack.car);
    auto* note = new QPlainTextEdit(pack.note, &dialog);
    note->setObjectName("PackNote");
    note->setTabChangesFocus(true);
    // The note box is four lines high.
    note->setFixedHeight(note->fontMetrics().lineSpacing() * 4);
    auto* donor = new QCheckBox("Донор (модули на замену)", &dialog);
    donor->setObjectName("PackDonor");
    donor->setChecked(pack.donor);
    auto* problem = new QLabel(&dialog);
    problem->setObjectName("PackProblem");
    problem->setStyleSheet("color: rgb(160, 0, 0)");
    problem->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName("PackButtons");
    buttons->button(QDialogButtonBox::Ok)->setText("Сохранить");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("PackSave");
    buttons->button(QDialogButtonBox::Cancel)->setText("Отмена");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("PackCancel");

    auto* fields = new QFormLayout;
    fields->addRow("Метка:", label);
    fields->addRow("VIN:", vin);
    fields->addRow("Клиент:", customer);
    fields->addRow("Автомобиль:", car);
    fields->addRow("Примечание:", note);
    fields->addRow("", donor);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(fields);
    layout->addWidget(problem);
    layout->addWidget(buttons);
    // The dialog is at least about 60 average characters wide.
    dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 60);

    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The handler captures the locals by reference; it runs only while exec below is running.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // A refused save leaves pack as it came in, because the fields go into a copy.
        book::Pack edited = pack;
        edited.label = label->text().trimmed();
        edited.vin = vin->text().trimmed();
        edited.customer = customer->text().trimmed();
        edited.car = car->text().trimmed();
        edited.note = note->toPlainText().trimmed();
        edited.donor = donor->isChecked();
        if (book::Failure f = Save(store, edited)) {
            problem->setText(f.message);
            // Focus goes back to the label, and the dialog stays open with every field as typed.
            label->setFocus();
            return;
        }
        pack = edited;
        dialog.accept();
    });
    // Cancel, or closing the window, returns none even if nothing was refused.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return pack;
}
