#pragma once

#include <QString>

class QFileDialog;

// Shows `dialog` in `folder` with no file chosen, so that Enter alone never takes the
// file of an earlier use again. Returns the chosen file, or an empty text when cancelled.
QString AskExistingFile(QFileDialog* dialog, const QString& folder);

// The user's documents folder, or the home folder when there is none on disk.
QString DocumentsFolder();
// `folder`, made when it is missing; the documents folder when it cannot be made.
QString MadeFolder(const QString& folder);
