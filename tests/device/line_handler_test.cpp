/*
 * Feeds single device lines to a fresh program through ProgramTest's Line helper and checks what
 * each kind of line does to the runtime state and the form. The kinds covered are model
 * identification with its layout rebuild, total-voltage thresholds, firmware and hardware version
 * lines, the INA226 measuring-chip line, fault lines and lost-ECU reports. Within a test the
 * earlier lines are the program's only history. Several checks rely on that order: a second
 * identification is judged against the first, and a bad line is judged by what the line before it
 * left behind.
 */
#include <gtest/gtest.h>

#include "support/helpers.h"
#include "support/program_fixture.h"

// No fixture of its own: the tests use p, Line and Caption exactly as ProgramTest provides them.
class LineHandlerTest : public ProgramTest {};

TEST_F(LineHandlerTest, VoxyThenPriusChangesTheModelWithoutARebuild) {
    Line(Measurement("Voxy", 14, 4, 15.0));
    EXPECT_EQ(p->state.LayoutPairCount, 14);
    // Both identifications carry 14 pairs, so marking label 37 by hand shows whether the second
    // line rewrote the layout; only the model number and the remembered previous model may change.
    p->form.Label[37]->setText("untouched");
    Line(Measurement("Prius", 14, 4, 15.0));
    EXPECT_EQ(p->state.EcuModel, 3);
    EXPECT_EQ(p->state.PreviousEcuModel, 4);
    EXPECT_EQ(p->form.Label[37]->text(), "untouched") << "same pair count: no rebuild";
    EXPECT_EQ(p->form.StatusBar1->PanelText(0), "Подключен ECU Prius");
}

// Twenty pairs and five sensors first, then ten pairs: the second line must hide everything
// belonging to pairs 11 to 20 and deactivate their Chart3 series.
TEST_F(LineHandlerTest, FirstGs450hThenAkvaRebuildTheLayout) {
    Line(Measurement("GS450h", 20, 5, 15.0));
    EXPECT_EQ(p->state.PairCount, 20);
    EXPECT_EQ(p->state.SensorCount, 5);
    EXPECT_EQ(p->form.Label[37]->text(), "x 20 =");
    EXPECT_EQ(p->form.Label[38]->text(), "x 20 =");
    // Pairs 11 to 20 exist only in the 20-pair layout, so their live boxes and series are the ones
    // whose state flips between the two lines.
    for (int pair = 11; pair <= 20; ++pair) {
        EXPECT_FALSE(p->form.CheckBox[TForm1::LiveBoxOfPair(pair)]->isHidden()) << pair;
        EXPECT_TRUE(p->form.Chart3()->SeriesAt(pair - 1).Active()) << pair;
    }
    EXPECT_FALSE(p->form.ComboBox[3]->isHidden()) << "the GS450h offers the model choice";

    Line(Measurement("Akva", 10, 4, 15.0));
    EXPECT_EQ(p->form.StatusBar1->PanelText(0), "Подключен ECU Aqua");
    EXPECT_EQ(p->state.TotalPairCount, 10);
    EXPECT_EQ(p->form.Label[37]->text(), "x 10 =");
    for (int pair = 11; pair <= 20; ++pair) {
        EXPECT_TRUE(p->form.CheckBox[TForm1::LiveBoxOfPair(pair)]->isHidden()) << pair;
        // The per-pair boxes sit at 45+pair and 65+pair, so pair 11 maps to boxes 56 and 76.
        // Hiding them must not clear their check marks.
        EXPECT_TRUE(p->form.CheckBox[45 + pair]->isHidden()) << pair;
        EXPECT_TRUE(p->form.CheckBox[65 + pair]->isHidden()) << pair;
        EXPECT_FALSE(p->form.Chart3()->SeriesAt(pair - 1).Active()) << pair;
        EXPECT_TRUE(p->form.CheckBox[65 + pair]->isChecked()) << "check marks are kept";
    }
    EXPECT_TRUE(p->form.ComboBox[3]->isHidden());
}

TEST_F(LineHandlerTest, TotalThresholdsFollowThePairCount) {
    Line(Measurement("Voxy", 14, 4, 15.0));
    // For 14 pairs these are 17.1 V and 13.0 V a pair. The edits show them in the locale's decimal
    // format, which is why the expected text goes through LocalQ.
    EXPECT_FLOAT_EQ(p->state.MaxTotalVoltage, 239.4f);
    EXPECT_FLOAT_EQ(p->state.MinTotalVoltage, 182.0f);
    EXPECT_EQ(p->form.Edit[20]->text(), LocalQ("239,4"));
    EXPECT_EQ(p->form.Edit[21]->text(), "182");
}

// Edit 22 holding text that does not convert stops the rebuild part-way: the layout stays at one
// pair and the measurement is never stored. Once the field converts, the same line rebuilds to 14
// pairs, so the failure is retried on every line rather than remembered.
TEST_F(LineHandlerTest, UnconvertibleTotalFieldEndsTheRebuildAndRetriesLater) {
    p->form.Edit[22]->setText("abc");
    Line(Measurement("Voxy", 14, 4, 15.0));
    EXPECT_EQ(p->state.LayoutPairCount, 1);
    EXPECT_EQ(p->state.PairVoltage[1], 0) << "the line ended before the measurement";
    p->form.Edit[22]->setText(LocalQ("8,55"));
    Line(Measurement("Voxy", 14, 4, 15.0));
    EXPECT_EQ(p->state.LayoutPairCount, 14);
}

// Firmware 2.9 leaves the label hidden and 3.1 shows it, but the text updates either way. Hardware
// 0.00 keeps label 41 and scroll bar 3 hidden; 1.10 shows them and label 22 too.
TEST_F(LineHandlerTest, VersionLines) {
    Line("FW_Ver 2.9");
    EXPECT_TRUE(p->form.Label[23]->isHidden());
    EXPECT_EQ(p->form.Label[23]->text(), "Версия прошивки: 2.9");
    Line("FW_Ver 3.1");
    EXPECT_FALSE(p->form.Label[23]->isHidden());
    EXPECT_EQ(p->form.Label[23]->text(), "Версия прошивки: 3.1");
    EXPECT_GE(p->form.Label[23]->width(), p->form.Label[23]->sizeHint().width())
        << "the version is not cut off";

    Line("HW_Ver 0.00");
    EXPECT_TRUE(p->form.Label[41]->isHidden());
    EXPECT_TRUE(p->form.ScrollBar[3]->isHidden());
    Line("HW_Ver 1.10");
    EXPECT_FALSE(p->form.Label[41]->isHidden());
    EXPECT_FALSE(p->form.Label[22]->isHidden());
    EXPECT_FALSE(p->form.ScrollBar[3]->isHidden());
    EXPECT_EQ(p->form.Label[41]->text(), "Аппаратная версия: 1.10");
    EXPECT_GE(p->form.Label[41]->width(), p->form.Label[41]->sizeHint().width());

    Line("FW_Ver beta");
    EXPECT_EQ(p->form.Label[23]->text(), "Версия прошивки: 3.1")
        << "a version that is no number ends the line";
}

TEST_F(LineHandlerTest, MeasuringChipLine) {
    Line("INA226 U_1=201.456,I_1=4.8371,");
    EXPECT_FLOAT_EQ(p->state.InternalVoltage, 201.456f);
    // 4.8371 is cut to 4.83, not rounded. The voltage label turns 201.456 into 201.5 at four
    // significant digits and then prints it with two decimals.
    EXPECT_FLOAT_EQ(p->state.InternalCurrent, 4.83f) << "read up to two digits after the point";
    EXPECT_EQ(p->form.Label[19]->text(), LocalQ("U=201,50В")) << "2 decimals, 4 significant digits";
    EXPECT_EQ(p->form.Label[21]->text(), LocalQ("I=4,83A"));
    EXPECT_TRUE(p->form.Label[19]->isHidden());
    Line("INA226 U_1=nan,I_1=nan,");
    EXPECT_EQ(p->state.InternalVoltage, 0);
    EXPECT_EQ(p->state.InternalCurrent, 0);
    // U_1 comes before I_1, so once 1e39 ends the line, I_1=1.00 is never read and the current
    // keeps the 0 left by the nan line.
    Line("INA226 U_1=1e39,I_1=1.00,");
    EXPECT_EQ(p->state.InternalVoltage, 0) << "beyond single precision: the line ends";
    EXPECT_EQ(p->state.InternalCurrent, 0);
    Line("INA226 I_1=" + std::string(40, '9') + ".00,");
    EXPECT_EQ(p->state.InternalCurrent, 0);
}

TEST_F(LineHandlerTest, FaultLinesHaltTheCycle) {
    p->state.CycleMode = 1;  // with "Стоп" on the button: no button action
    Line("ReversConnection");
    EXPECT_EQ(p->state.CycleMode, 0);
    EXPECT_EQ(Caption(2), "Разряд");
    EXPECT_EQ(p->form.Label[16]->text(), "Нет напряжения или обратная полярность ВВБ");

    p->state.CycleMode = 1;
    p->form.Button[5]->setText("Пауза");
    // With Button 5 reading Пауза a fault pauses the cycle, so Button 2 offers to continue. The
    // ReversConnection fault above stopped the cycle outright instead.
    Line("Breakdown MOSFET");
    EXPECT_EQ(Caption(2), "Продолжить разряд") << "a running cycle is paused";
    EXPECT_EQ(Caption(5), "Стоп");
    EXPECT_EQ(p->form.Label[16]->text(), "Пробит MOSFET");
    Line("Load not connected");
    EXPECT_EQ(p->form.Label[16]->text(), "Не подключена нагрузка");
}

TEST_F(LineHandlerTest, LostEcuReportCountsOnlyAfterMoreThan15SilentTicks) {
    Line(Measurement("Voxy", 14, 4, 15.0));
    p->state.EcuSilenceTicks = 10;  // 2 s after the identification
    // At 10 silent ticks the report is ignored and Chart1 keeps its bars. At 20 ticks, past the
    // 15-tick limit, the report clears Charts 1 and 4, zeroes the total and halts the running
    // cycle.
    Line("Communication with the HV controller");
    EXPECT_EQ(p->form.StatusBar1->PanelText(0), "Подключен ECU Voxy");
    EXPECT_FALSE(p->form.Chart1()->SeriesAt(0).Points().empty());

    p->state.CycleMode = 1;
    p->form.Button[5]->setText("Пауза");
    p->state.EcuSilenceTicks = 20;  // 4 s after it
    Line("Communication with the HV controller");
    EXPECT_EQ(p->form.StatusBar1->PanelText(0), "HV Battery ECU не подключён");
    EXPECT_TRUE(p->form.Chart1()->SeriesAt(0).Points().empty());
    EXPECT_TRUE(p->form.Chart4()->SeriesAt(0).Points().empty());
    EXPECT_EQ(p->state.TotalVoltage, 0);
    EXPECT_EQ(p->state.CycleMode, 0);
    EXPECT_EQ(Caption(2), "Продолжить разряд");
}

TEST_F(LineHandlerTest, OnlyALineThatBeginsWithTheNameIdentifies) {
    // The model name must open the line: a leading x leaves the model at 0. A line opening with
    // Sai123 identifies model 5 with 17 pairs and resets the silence counter.
    Line("x" + Measurement("Prius", 14, 4, 15.0));
    EXPECT_EQ(p->state.EcuModel, 0);
    Line("Sai123" + Measurement("", 17, 5, 15.0));
    EXPECT_EQ(p->state.EcuModel, 5);
    EXPECT_EQ(p->state.PairCount, 17);
    EXPECT_EQ(p->state.EcuSilenceTicks, 0);
}
