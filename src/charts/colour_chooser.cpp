/*
 * Makes TForm2, a small fixed dialog whose colour grid closes it with OK once a colour is picked.
 * ColourChooser hooks the legend clicks of Chart3 and Chart6: it runs TForm2 modally, then
 * recolours the series under the clicked legend cell on that chart only.
 */
#include "charts/colour_chooser.h"

#include "app/program.h"

TForm2::TForm2(QWidget* parent, Edition edition) : QDialog(parent) {
    setObjectName("Form2");
    setWindowTitle(edition == Edition::Earlier ? "Form2" : "Цвет линии");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(116, 112);
    move(760, 488);
    CColorGrid1 = new ColourGrid(this);
    CColorGrid1->setObjectName("CColorGrid1");
    CColorGrid1->setGeometry(8, 8, 100, 100);
    // Choosing a colour in the grid ends the dialog as accepted; any other close counts as cancel.
    CColorGrid1->onChoose = [this] { CColorGrid1Click(); };
}

void TForm2::CColorGrid1Click() {
    accept();
}

void TForm2::showEvent(QShowEvent* event) {
    // Before each showing, the grid's cursor is reset and the grid takes the focus.
    CColorGrid1->ResetCursor();
    CColorGrid1->setFocus();
    QDialog::showEvent(event);
}

ColourChooser::ColourChooser(Program& program) : program(program) {
    program.form.Chart3()->onLegendClick = [this](QPoint at) { Chart3ClickLegend(at); };
    program.form.ChartN[6]->onLegendClick = [this](QPoint at) { Chart6ClickLegend(at); };
}

void ColourChooser::Chart3ClickLegend(QPoint at) {
    RecolourFromLegend(program.form.Chart3(), at);
}

void ColourChooser::Chart6ClickLegend(QPoint at) {
    RecolourFromLegend(program.form.ChartN[6], at);
}

void ColourChooser::RecolourFromLegend(Chart* chart, QPoint at) {
    // Modal, but timers and received lines go on: the legend may change meanwhile, so the
    // cell is looked up only once a colour has been chosen.
    if (program.form2->exec() != QDialog::Accepted)
        return;
    std::vector<int> shown = chart->LegendSeries();
    int cell = chart->LegendCellAt(at);
    // A click outside every cell, or a cell gone because the legend shrank while the dialog was
    // open, changes nothing.
    if (cell < 0 || cell >= static_cast<int>(shown.size()))
        return;
    QColor colour = program.form2->CColorGrid1->ChosenColour();
    chart::Series& series = chart->SeriesAt(shown[cell]);
    series.SetColor(colour);
    series.SetPointColors(colour);
    // Each series' pen then takes its own colour again, so the chosen colour reaches the
    // recoloured series' pen as well.
    for (int i = 0; i < chart->SeriesCount(); ++i)
        chart->SeriesAt(i).SetPenColor(chart->SeriesAt(i).Color());
}
