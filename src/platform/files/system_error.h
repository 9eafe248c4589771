#pragma once

#include <QFileDevice>
#include <QString>

// What the system said went wrong with a file, in the user's language: the C library's
// texts follow the locale, while Qt's file errors are English whatever it is.
QString SystemErrorMessage(int error);

// Why an open, read or write of `file` failed: the system's text for `error` (errno as it
// stood right after the failing call), or, without one, the cause Qt gives in Russian.
QString FileErrorText(const QFileDevice& file, int error);
