#pragma once

#include <QDialog>
#include <QPoint>

#include "app/edition.h"
#include "platform/widgets/colour_grid.h"

class Chart;
class Program;

// The line-colour dialog "Цвет линии": created once at start and reused, so the chosen
// colour stays marked from one opening to the next.
class TForm2 : public QDialog {
  public:
    // The earlier edition keeps the design's default caption "Form2".
    TForm2(QWidget* parent, Edition edition);

    ColourGrid* CColorGrid1;

    // A square was chosen: the dialog closes with OK.
    void CColorGrid1Click();

  protected:
    void showEvent(QShowEvent* event) override;
};

// A click on the legend of either pair-voltage line chart gives that pair's line a colour
// chosen in TForm2, on that chart only.
class ColourChooser {
  public:
    explicit ColourChooser(Program& program);

    void Chart3ClickLegend(QPoint at);
    void Chart6ClickLegend(QPoint at);

  private:
    void RecolourFromLegend(Chart* chart, QPoint at);

    Program& program;
};
