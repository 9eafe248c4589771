#include "platform/widgets/file_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTreeView>

namespace {

// Qt sizes the columns after the name for short English texts ("10/29/81 02:02PM"), which
// cuts the Russian type and date; they take what their texts need, the name the rest.
void FitColumns(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>("treeView");
    if (!view)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

}  // namespace

QString AskExistingFile(QFileDialog* dialog, const QString& folder) {
    FitColumns(dialog);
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

QString DocumentsFolder() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

QString MadeFolder(const QString& folder) {
    return !folder.isEmpty() && QDir().mkpath(folder) ? folder : DocumentsFolder();
}
