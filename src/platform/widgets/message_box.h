#pragma once

#include <QString>
#include <QWidget>

// The caption of every message box: the program's title, set once at start.
void SetMessageTitle(const QString& title);

// A modal message box with one OK button; returns when closed.
void ShowMessage(QWidget* parent, const QString& text);
// The same box, but the caller goes on at once (for messages raised while lines are
// being handled, which must not wait for the user).
void ShowMessageLater(QWidget* parent, const QString& text);
// A question with «Да» and «Нет»; true for «Да».
bool AskYesNo(QWidget* parent, const QString& text);
