#include "history/residual_view.h"

#include <algorithm>

#include "app/program.h"
#include "platform/numtext/numtext.h"
#include "platform/widgets/widget_group.h"

void RecomputeResiduals(RuntimeState& s, int lastRecord, float u) {
    const int pairs = std::min(s.HistoryPairCount, MaxPairs);
    const int last = std::min(lastRecord, HistoryRecords - 1);
    for (int r = 1; r <= last; ++r) {
        for (int k = 1; k <= pairs; ++k)
            ApplyResidualRule(s, r, k, u);
    }
}

ResidualView::ResidualView(Program& program) : program(program) {
    TForm1& f = program.form;
    if (!Exists())
        return;
    QObject::connect(f.RadioButton[3], &QRadioButton::clicked, f.ChartN[5],
                     [this] { RadioButton3Click(); });
    QObject::connect(f.RadioButton[4], &QRadioButton::clicked, f.ChartN[5],
                     [this] { RadioButton4Click(); });
    QObject::connect(f.Edit[27], &QLineEdit::textChanged, f.ChartN[5], [this] { Edit27Change(); });
    QObject::connect(f.Edit[28], &QLineEdit::textChanged, f.ChartN[5], [this] { Edit28Change(); });
    QObject::connect(f.Edit[29], &QLineEdit::textChanged, f.ChartN[5], [this] { Edit29Change(); });
}

// Widened to 0..10000 first, so the minimum is at no step above the maximum.
void ResidualView::SetValueAxis(int minimum, int maximum) {
    Chart* chart = program.form.ChartN[5];
    chart->bottomAxis.automatic = false;
    chart->bottomAxis.maximum = 10000;
    chart->bottomAxis.minimum = 0;
    chart->bottomAxis.maximum = maximum;
    chart->bottomAxis.minimum = minimum;
    chart->MarkDirty();
}

bool ResidualView::Exists() const {
    // The earlier edition has no residual capacity view; its pair chart shows voltages only.
    return program.options.edition != Edition::Earlier;
}

bool ResidualView::Shown() const {
    return Exists() && program.form.RadioButton[4]->isChecked();
}

void ResidualView::RadioButton3Click() {
    ShowView(false);
}

void ResidualView::RadioButton4Click() {
    ShowView(true);
}

void ResidualView::ShowView(bool residual) {
    TForm1& f = program.form;
    Chart* chart = f.ChartN[5];
    chart->SeriesAt(1).SetActive(residual);
    chart->SeriesAt(0).SetActive(!residual);
    if (residual) {
        SetValueAxis(f.UpDownN[12]->Position(), f.UpDownN[11]->Position());
    } else {
        // The voltage range of the scale mode in force, shared or Chart5's own.
        program.chartView.ApplyVoltageRanges();
    }
    if (Exists()) {
        SetVisible({f.Edit[28], f.Edit[27], f.UpDownN[11], f.UpDownN[12], f.Label[45], f.Edit[29]},
                   residual);
    }
    // The voltage range fields come back only where the charts have separate scales.
    bool voltageFields = !residual && f.RadioButton[2]->isChecked();
    SetVisible({f.Edit[9], f.Edit[10], f.UpDownN[2], f.UpDownN[1]}, voltageFields);
    // "до:" stands in front of the to field of the view; the residual view leaves room
    // under the chart for the residual voltage field.
    f.Label[26]->move(residual ? 336 : 360, f.Label[26]->y());
    chart->bottomMarginPercent = residual ? 9 : 4;
    chart->MarkDirty();
}

void ResidualView::Edit28Change() {
    RangeChange(true);
}

void ResidualView::Edit27Change() {
    RangeChange(false);
}

void ResidualView::RangeChange(bool fromChanged) {
    TForm1& f = program.form;
    UpDown* from = f.UpDownN[12];
    UpDown* to = f.UpDownN[11];
    UpDown* changed = fromChanged ? from : to;
    if (!changed->TakeText(f.Edit[fromChanged ? 28 : 27]->text()))
        return;
    if (from->Position() < to->Position()) {
        chart::Axis& axis = f.ChartN[5]->bottomAxis;
        (fromChanged ? axis.minimum : axis.maximum) = changed->Position();
        f.ChartN[5]->MarkDirty();
    } else {
        changed->Click(!fromChanged);  // one step of 100 away from the other field
    }
}

void ResidualView::Edit29Change() {
    QLineEdit* edit = program.form.Edit[29];
    StopSettings::DigitFilter(edit);
    // Trimming and dropping a sign change the text, whose own change handling carries on.
    QString text = edit->text();
    if (text.trimmed() != text)
        return edit->setText(text.trimmed());
    if (text.startsWith('+') || text.startsWith('-'))
        return edit->setText(text.mid(1));
    auto u = numtext::ParseSingle(text.toStdString());
    if (!u)
        return;
    RecomputeResiduals(program.state, program.form.ScrollBar[2]->maximum(), *u);
    program.history.ScrollBar2Change();
}
