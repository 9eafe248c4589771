#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "report/pair_figures.h"
#include "report/report_files.h"

class Program;

// The pack report in the window: «Отчёт…» on the history page, enabled while a log is
// loaded, with its small dialog (U, the two thresholds, PDF and CSV, open the PDF), and
// the report a discharge writes beside its log when it ends, if the settings page says
// so. The figures and files themselves come from src/report.
class PackReport {
  public:
    explicit PackReport(Program& program);

    // False in the earlier edition, which has no report.
    bool Exists() const;

    // The loader loaded the log at `path`, or failed to (empty).
    void LogLoaded(const QString& path);
    void ReportButtonClick();
    // A discharge ended, halted by a stop condition or ended by «Стоп».
    void DischargeEnded();

    // U as the residual voltage field holds it, and the thresholds last chosen.
    report::Thresholds CurrentThresholds() const;

    // What the dialog asks for, as the user last chose it.
    struct Choice {
        report::Thresholds thresholds;
        bool pdf = true;
        bool csv = true;
        bool openPdf = false;
    };
    // The dialog, filled with `choice`; none when cancelled.
    std::optional<Choice> AskChoice(const Choice& choice);
    // Writes the report of the loaded log as chosen, asking before it replaces a file.
    void WriteChosen(const Choice& choice);

  private:
    Choice StoredChoice() const;
    void StoreChoice(const Choice& choice) const;
    // U as the residual voltage field holds it, or 13 when it holds no number.
    double ResidualVoltage() const;
    // The report's own earlier files may be replaced; a name taken by another file gets
    // " (2)", " (3)"... added.
    report::ReportRequest AutomaticRequest(const QString& logPath, const Choice& choice) const;
    // After the log's name in panel 3: which files, or why none.
    void ShowAutomaticResult(const QString& note);
    void ShopEdited() const;

    Program& program;
    QString loadedPath;
    // The files the automatic report wrote, and the log and size it wrote them from, so
    // that «Стоп» after a halt does not write the same report again.
    QStringList automaticFiles;
    QString automaticLog;
    qint64 automaticLogSize = -1;
};
