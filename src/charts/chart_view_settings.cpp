/*
 * Connects the form's pair boxes, 3D box, scale-mode radio buttons and range fields to the charts.
 * A typed range value goes through its UpDown, then through the rule that keeps from below to, and
 * only then reaches the axes through ApplyVoltageRanges. The scale mode decides both which fields
 * are shown and which UpDowns the axes read: the shared pair for every chart, or a pair per chart.
 * Chart5's axis is left alone while it shows residual capacity.
 */
#include "charts/chart_view_settings.h"

#include "app/program.h"
#include "platform/widgets/widget_group.h"

namespace {

// Fixes an axis to the given bounds, switching off its automatic scaling; `valueOnBottom` picks
// the bottom axis, otherwise the left one.
void SetRange(Chart* chart, bool valueOnBottom, int minimum, int maximum) {
    chart::Axis& axis = valueOnBottom ? chart->bottomAxis : chart->leftAxis;
    axis.automatic = false;
    axis.minimum = minimum;
    axis.maximum = maximum;
    chart->MarkDirty();
}

}  // namespace

ChartViewSettings::ChartViewSettings(Program& program) : program(program) {
    TForm1& f = program.form;
    // Pairs 1 to 20, each with its own live box; pair n drives series n-1 of Chart3 and its shown
    // flag in the state.
    for (int pair = 1; pair <= 20; ++pair) {
        QObject::connect(f.CheckBox[TForm1::LiveBoxOfPair(pair)], &QCheckBox::clicked, f.Chart3(),
                         [this, pair] { PairBoxClick(pair); });
    }
    QObject::connect(f.CheckBox[24], &QCheckBox::clicked, f.Chart3(),
                     [this] { CheckBox24Click(); });
    QObject::connect(f.RadioButton[1], &QRadioButton::clicked, f.Chart3(),
                     [this] { RadioButton1Click(); });
    QObject::connect(f.RadioButton[2], &QRadioButton::clicked, f.Chart3(),
                     [this] { RadioButton2Click(); });
    // from field, to field, and the up-downs of each range pair
    const int ranges[5][4] = {
        {13, 14, 5, 6}, {16, 15, 8, 7}, {9, 10, 2, 1}, {11, 12, 3, 4}, {17, 18, 9, 10}};
    // The last row, fields 17 and 18 with UpDowns 9 and 10, is the shared range that
    // ApplyVoltageRanges reads in shared mode.
    for (const auto& [fromEdit, toEdit, fromUp, toUp] : ranges) {
        UpDown* from = f.UpDownN[fromUp];
        UpDown* to = f.UpDownN[toUp];
        QLineEdit* fromField = f.Edit[fromEdit];
        QLineEdit* toField = f.Edit[toEdit];
        QObject::connect(fromField, &QLineEdit::textChanged, f.Chart3(),
                         [this, from, to, fromField] { FromChange(from, to, fromField); });
        QObject::connect(toField, &QLineEdit::textChanged, f.Chart3(),
                         [this, from, to, toField] { ToChange(from, to, toField); });
    }
}

bool ChartViewSettings::Shared() const {
    return program.form.RadioButton[1]->isChecked();
}

void ChartViewSettings::PairBoxClick(int pair) {
    bool on = program.form.CheckBox[TForm1::LiveBoxOfPair(pair)]->isChecked();
    program.form.Chart3()->SeriesAt(pair - 1).SetActive(on);
    program.state.PairShownLive[pair] = on;
}

void ChartViewSettings::CheckBox24Click() {
    program.form.Chart3()->view3D = program.form.CheckBox[24]->isChecked();
    program.form.Chart3()->MarkDirty();
}

void ChartViewSettings::FromChange(UpDown* from, UpDown* to, QLineEdit* field) {
    // Text the UpDown does not take leaves everything as it was.
    if (!from->TakeText(field->text()))
        return;
    // With `to` at 5, a typed `from` of 7 is set back to 6 and this call leaves the axes
    // unchanged; only a pair with from below to reaches them.
    if (from->Position() < to->Position()) {
        ApplyVoltageRanges();
    } else {
        from->SetPosition(from->Position() - 1);
    }
}

void ChartViewSettings::ToChange(UpDown* from, UpDown* to, QLineEdit* field) {
    if (!to->TakeText(field->text()))
        return;
    if (from->Position() < to->Position()) {
        ApplyVoltageRanges();
    } else {
        to->SetPosition(to->Position() + 1);
    }
}

void ChartViewSettings::ApplyVoltageRanges() {
    TForm1& f = program.form;
    bool shared = Shared();
    // Each axis takes its lower and upper bound together, from the fields of the mode in force.
    auto apply = [&](Chart* chart, bool valueOnBottom, int fromUpDown, int toUpDown) {
        // In shared mode every chart reads UpDowns 9 and 10: with 9 at 10 and 10 at 16, each
        // applied axis becomes 10 to 16.
        int from = f.UpDownN[shared ? 9 : fromUpDown]->Position();
        int to = f.UpDownN[shared ? 10 : toUpDown]->Position();
        SetRange(chart, valueOnBottom, from, to);
    };
    // The value axis is the bottom one on Chart1 and Chart5, the left one on Chart3 and Chart6.
    apply(f.Chart1(), true, 5, 6);
    apply(f.Chart3(), false, 8, 7);
    // While Chart5 shows residual capacity its axis is in mAh and has fields of its own.
    if (!program.residual.Shown())
        apply(f.ChartN[5], true, 2, 1);
    apply(f.ChartN[6], false, 3, 4);
}

void ChartViewSettings::RadioButton1Click() {
    ShowScaleMode(true);
}

void ChartViewSettings::RadioButton2Click() {
    ShowScaleMode(false);
}

void ChartViewSettings::ShowScaleMode(bool shared) {
    TForm1& f = program.form;
    SetEnabled({f.Edit[17], f.Edit[18], f.Label[24], f.Label[25], f.UpDownN[9], f.UpDownN[10]},
               shared);
    // Fields 9 and 10, Chart5's range, are left out here because they also depend on the residual
    // view.
    for (int e : {13, 14, 15, 16, 11, 12})
        f.Edit[e]->setVisible(!shared);
    // In its residual view Chart5 shows its capacity fields where the voltage ones sit, and
    // the voltage range leaves its axis alone.
    bool chart5Voltages = !shared && !program.residual.Shown();
    f.Edit[9]->setVisible(chart5Voltages);
    f.Edit[10]->setVisible(chart5Voltages);
    for (int l : {30, 31, 32, 33, 26, 27, 28, 29})
        f.Label[l]->setVisible(!shared);
    for (int u = 1; u <= 8; ++u)
        f.UpDownN[u]->Follow();
    // The 3D boxes take the place of the top range field when it is hidden.
    int x = shared ? 15 : 88;
    f.CheckBox[24]->move(x, f.CheckBox[24]->y());
    f.CheckBox[45]->move(x, f.CheckBox[45]->y());
    // The axes take the new mode's ranges at once, not at the next edit.
    ApplyVoltageRanges();
}
