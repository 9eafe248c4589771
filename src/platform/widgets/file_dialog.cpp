#include "platform/widgets/file_dialog.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>

QString AskExistingFile(QFileDialog* dialog, const QString& folder) {
    dialog->setDirectory(folder);
    // Qt keeps the last name in the dialog's own name field and view; selectFile() with
    // an empty name does not clear them.
    for (QLineEdit* name : dialog->findChildren<QLineEdit*>())
        name->clear();
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->selectionModel())
            view->selectionModel()->clear();
    }
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().first();
}
