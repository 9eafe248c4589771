#pragma once

class Program;

// One record of the loaded log at a time: pair bars with their average, residual bars,
// temperatures, the total/capacity/current summary and the voltage curves from the first
// record to the shown one; the play-back that steps through the records; the pair boxes
// and the 3D view of the curves.
class HistoryBrowser {
  public:
    explicit HistoryBrowser(Program& program);

    // Shows record P, the position of ScrollBar2.
    void ScrollBar2Change();
    void Timer3Timer();
    // CheckBox25Click ... CheckBox44Click.
    void PairBoxClick(int pair);
    void CheckBox45Click();

    // The loader changed the history arrays: the curves are built afresh when next shown.
    void ArraysChanged() { curveRecords = -1; }
    // How many records were shown so far.
    int Renders() const { return renders; }

  private:
    void ShowPairBars(int record);
    void ShowTemperatures(int record);
    void ShowSummary(int record);
    // The curves hold records 1..record of pairs 1..HistoryPairCount. They change by the
    // records added or dropped since the last showing; they are rebuilt only when the
    // log, the pair count or a line colour changed.
    void ShowCurves(int record);
    bool CurvesCurrent() const;
    void AppendCurveRecords(int from, int to);
    bool PairShown(int pair) const;

    Program& program;
    int renders = 0;
    int curveRecords = -1;  // records in the curves; -1: not known, rebuild
    int curvePairs = 0;
};
