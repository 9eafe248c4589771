#pragma once

class Program;
class QLineEdit;
class UpDown;

// Which pairs the live line chart shows, its 3D view, and the voltage ranges of the four
// voltage charts, shared or chart by chart.
class ChartViewSettings {
  public:
    explicit ChartViewSettings(Program& program);

    void RadioButton1Click();
    void RadioButton2Click();
    void CheckBox24Click();
    void PairBoxClick(int pair);
    // Gives the voltage axes the range of the scale mode in force; Chart5's only while it
    // shows pair voltages.
    void ApplyVoltageRanges();

  private:
    // The from/to rule: from stays below to; a from at or above to walks down, a to at or
    // below from walks up, each step being a change of its own.
    void FromChange(UpDown* from, UpDown* to, QLineEdit* field);
    void ToChange(UpDown* from, UpDown* to, QLineEdit* field);
    // Shared range fields enabled and the per-chart ones hidden, or the other way round.
    void ShowScaleMode(bool shared);
    bool Shared() const;

    Program& program;
};
