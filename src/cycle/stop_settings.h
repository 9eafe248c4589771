#pragma once

#include <QObject>
#include <QString>
#include <optional>

class Program;
class QLineEdit;

// The stop thresholds on the settings page, checked while they are typed (not in the
// earlier edition) and again when left; the linked total-voltage fields; the per-pair check boxes;
// the discharge-all option; and the ECU model choice sent to the device.
class StopSettings : public QObject {
  public:
    explicit StopSettings(Program& program);

    // Recounts the pairs of the total and rewrites both total thresholds from their
    // per-element voltage and multiplier. False when one of those fields does not hold a
    // number; nothing is changed then.
    bool RecomputeTotalThresholds();

    // Change handling of field `n` (Edit2..Edit8, Edit20..Edit22, Edit24, Edit26, Edit30):
    // the checking while the field is typed, all of it here and in DigitFilter.
    void EditChange(int n);
    // Leave handling of field `n` (Edit2..Edit8, Edit20..Edit26).
    void EditExit(int n);
    void PairStopClick(int pair);
    void PairTotalClick(int pair);
    void CheckBox86Click();
    void ComboBox3Change();

    // Repairs the text of a number field from the character left of the caret until it
    // has the form of a number; true when it changed. The caret stays where the repairs
    // leave it.
    static bool DigitFilter(QLineEdit* edit);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Commit(int n, float value);
    // Writes a derived per-element field: value / (multiplier of `multiplierEdit` x pairs).
    void DeriveElement(int elementEdit, int multiplierEdit, double total);
    // The message box for field `n`, then the focus back to the field.
    void Report(int n, const QString& suffix);
    // The same for a field that was left: shown once the focus has moved on.
    void ReportAfterLeave(int n, const QString& suffix);
    void ReturnFocus(QLineEdit* edit);
    void SetText(int n, const std::string& text);
    std::optional<int> Multiplier(int n) const;
    std::optional<double> Real(int n) const;

    Program& program;
    bool returningFocus = false;
    bool leaveReportPending = false;
};
