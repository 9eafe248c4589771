#pragma once

#include <QString>
#include <QTextDocument>

// Qt shows a tooltip that looks like markup as rich text. Text that comes from files,
// devices or names the user chose is shown as it is written: as a paragraph of escaped
// text when it could be taken for markup, unchanged otherwise.
inline QString PlainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}
