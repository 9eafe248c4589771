#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QStringList>

class Program;

// The events of the loaded log's cycle, read from its journal: «События…» at the right end
// of the history page's status strip, its tooltip the last few events, and a click lists
// them all in a window of their own. Disabled while the loaded log has no journal.
class JournalView {
  public:
    explicit JournalView(Program& program);

    void LogLoaded(const QString& logPath);
    void JournalButtonClick();

    const QStringList& Events() const { return events; }
    long long LeftOut() const { return leftOut; }
    QDialog* Window() const { return window; }

    // How many of the last events the tooltip shows.
    static constexpr int ToolTipEvents = 12;

  private:
    Program& program;
    QStringList events;
    // Lines of a long journal before the ones kept.
    long long leftOut = 0;
    QString logName;
    QDialog* window = nullptr;
    QPlainTextEdit* list = nullptr;
};
