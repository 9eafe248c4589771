#include "platform/widgets/file_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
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
    bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    // The name completer's list is a window of its own: when Enter opens the file while
    // the list is up, it stays over the window the dialog leaves and takes the next click.
    for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
        if (completer->popup())
            completer->popup()->hide();
    }
    return chosen ? dialog->selectedFiles().first() : QString();
}
