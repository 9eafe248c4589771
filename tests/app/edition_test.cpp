#include <gtest/gtest.h>

#include <QFile>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>

#include "support/helpers.h"
#include "support/history_fixture.h"

namespace {

// How one edition behaves where the two differ.
struct Side {
    const char* name;
    Edition edition;
    // Design texts of Edit20, Edit22 (written with a comma) and Button8.
    const char* edit20;
    const char* edit22;
    const char* button8;
    // CheckBox86 "Разряжать все пары как минимум до, B:" with its level Edit30.
    bool dischargeAll;
    // Panel 0 after an "Akva" identification line.
    const char* aquaShown;
    // Whether an "NX300h" line identifies a model, and the word the log header gets.
    bool knowsNx300h;
    const char* nx300hWord;
    // The colour dialog's caption.
    const char* form2Caption;
    // Starts in "Общие настройки" rather than "Раздельные настройки".
    bool startsShared;
    // Settings fields are checked while typed, not only when left.
    bool checksWhileTyping;
    // The history page: how an "Akva" log header is shown, and whether the residual
    // capacity view and its bars exist.
    const char* akvaHeaderShown;
    bool residualView;
};

const Side Sides[] = {
    {.name = "Current",
     .edition = Edition::Current,
     .edit20 = "342",
     .edit22 = "8,55",
     .button8 = "Продолжить",
     .dischargeAll = true,
     .aquaShown = "Подключен ECU Aqua",
     .knowsNx300h = true,
     .nx300hWord = "NX300h ",
     .form2Caption = "Цвет линии",
     .startsShared = false,
     .checksWhileTyping = true,
     .akvaHeaderShown = "Discharging Aqua 2026.12.15 064419",
     .residualView = true},
    {.name = "Earlier",
     .edition = Edition::Earlier,
     .edit20 = "344",
     .edit22 = "8,6",
     .button8 = "Continue",
     .dischargeAll = false,
     .aquaShown = "Подключен ECU Akva",
     .knowsNx300h = false,
     .nx300hWord = "",
     .form2Caption = "Form2",
     .startsShared = true,
     .checksWhileTyping = false,
     .akvaHeaderShown = "Discharging Akva 2026.12.15 064419",
     .residualView = false},
};

void PrintTo(const Side& side, std::ostream* out) {
    *out << side.name;
}

std::string FirstLine(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readLine().toStdString();
}

}  // namespace

class EditionTest : public HistoryTest, public ::testing::WithParamInterface<Side> {
  protected:
    EditionTest() { edition = GetParam().edition; }
    const Side& side() const { return GetParam(); }

    // A discharge running on a 10-pair Akva pack; the minimum total is kept out of the way
    // so that only the pair tests speak.
    void Discharging() {
        PretendPortOpen();
        Line(Measurement("Akva", 10, 4, 15.0));
        Line(Measurement("Akva", 10, 4, 15.0));
        p->form.Button[2]->click();
        ASSERT_EQ(p->state.CycleMode, 1);
        p->state.MinTotalVoltage = 100;
    }
    // An Akva measurement line with pair 1 at `first` and every other pair at `others`.
    static std::string AkvaLine(double first, double others) {
        std::string line = Measurement("Akva", 10, 4, others);
        return "Akva V1=" + Dot(first) + line.substr(line.find(','));
    }
};

TEST_P(EditionTest, DesignTexts) {
    TForm1& f = p->form;
    EXPECT_EQ(f.Edit[20]->text().toStdString(), side().edit20);
    EXPECT_EQ(f.Edit[22]->text().toStdString(), Local(side().edit22));
    EXPECT_EQ(f.Button[8]->text().toStdString(), side().button8);
    EXPECT_EQ(f.Edit[21]->text(), "260") << "the minimum total is the same in both";
}

TEST_P(EditionTest, ColourDialogCaption) {
    EXPECT_EQ(p->form2->windowTitle().toStdString(), side().form2Caption);
}

TEST_P(EditionTest, StartupScaleMode) {
    TForm1& f = p->form;
    EXPECT_EQ(f.RadioButton[1]->isChecked(), side().startsShared);
    EXPECT_EQ(f.RadioButton[2]->isChecked(), !side().startsShared);
    EXPECT_EQ(f.Edit[17]->isEnabled(), side().startsShared);
    EXPECT_EQ(f.UpDownN[10]->isEnabled(), side().startsShared);
    for (int e : {13, 14, 15, 16, 9, 10, 11, 12})
        EXPECT_EQ(f.Edit[e]->isHidden(), side().startsShared) << "Edit" << e;
    EXPECT_EQ(f.CheckBox[24]->x(), side().startsShared ? 15 : 88);

    // The shared "от, B:" moves all four voltage axes only in the shared mode.
    f.UpDownN[9]->SetPosition(5);
    const int expected = side().startsShared ? 5 : 0;
    EXPECT_EQ(f.Chart1()->bottomAxis.minimum, expected);
    EXPECT_EQ(f.Chart3()->leftAxis.minimum, expected);
    EXPECT_EQ(f.ChartN[5]->bottomAxis.minimum, expected);
    EXPECT_EQ(f.ChartN[6]->leftAxis.minimum, expected);
    EXPECT_EQ(f.Chart1()->bottomAxis.maximum, 22);
}

TEST_P(EditionTest, DesignTextsGiveTheTotalsOfTheFirstIdentification) {
    Line(Measurement("GS450h", 20, 5, 15.0));
    // 8,55 x 2 x 20 = 342 and 8,6 x 2 x 20 = 344: each edition's design text is its total.
    EXPECT_EQ(p->form.Edit[20]->text().toStdString(), side().edit20);
    EXPECT_EQ(p->form.Edit[22]->text().toStdString(), Local(side().edit22));
}

TEST_P(EditionTest, DischargeAllControlsPresentOrAbsent) {
    TForm1& f = p->form;
    EXPECT_EQ(f.findChild<QCheckBox*>("CheckBox86") != nullptr, side().dischargeAll);
    EXPECT_EQ(f.findChild<QLineEdit*>("Edit30") != nullptr, side().dischargeAll);
    if (!side().dischargeAll) {
        EXPECT_EQ(f.CheckBox[86], nullptr);
        EXPECT_EQ(f.Edit[30], nullptr);
        return;
    }
    EXPECT_EQ(f.CheckBox[86]->parentWidget(), f.GroupBox[4]);
    EXPECT_FALSE(f.CheckBox[86]->isHidden());
    EXPECT_FALSE(f.Edit[30]->isHidden());
    EXPECT_EQ(f.Edit[30]->text(), "13");
}

TEST_P(EditionTest, DischargeWhosePairsFallBelowTheDischargeAllLevel) {
    // Every pair at 12,9: below the level 13, above the pair minimum 11,2.
    Discharging();
    if (side().dischargeAll)
        p->form.CheckBox[86]->click();
    Line(AkvaLine(12.9, 12.9));
    if (side().dischargeAll) {
        EXPECT_EQ(p->state.CycleMode, 0);
        EXPECT_EQ(p->form.Label[16]->text(), "Достигнуто минимальное напряжение на всех парах");
    } else {
        EXPECT_EQ(p->state.CycleMode, 1) << "no level to reach: the discharge goes on";
        EXPECT_EQ(p->form.Label[16]->text(), "");
    }

    // Pair 1 below the pair minimum: skipped under the option, a halt without it.
    SetUp();
    Discharging();
    if (side().dischargeAll)
        p->form.CheckBox[86]->click();
    Line(AkvaLine(11.0, 15.0));
    if (side().dischargeAll) {
        EXPECT_EQ(p->state.CycleMode, 1) << "the option replaces the pair minimum";
    } else {
        EXPECT_EQ(p->state.CycleMode, 0);
        EXPECT_EQ(p->form.Label[16]->text(), "Достигнуто минимальное напряжение на паре 1");
    }
}

TEST_P(EditionTest, TypingABadCharacterIntoASettingsField) {
    QLineEdit* edit = p->form.Edit[2];
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "15a");
    if (side().checksWhileTyping) {
        EXPECT_EQ(edit->text(), "15") << "the letter is taken out again at once";
        EXPECT_FLOAT_EQ(p->state.MaxPairVoltage, 15.0f) << "taken while typing";
    } else {
        EXPECT_EQ(edit->text(), "15a");
        EXPECT_FLOAT_EQ(p->state.MaxPairVoltage, 17.2f) << "nothing taken while typing";
    }
    EXPECT_TRUE(boxes.Texts().empty()) << "no message while typing";

    // Leaving the field checks it in both editions.
    p->stopSettings.EditExit(2);
    QCoreApplication::processEvents();
    if (side().checksWhileTyping) {
        EXPECT_TRUE(boxes.Texts().empty());
    } else {
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], "15a - это не число");
        EXPECT_FLOAT_EQ(p->state.MaxPairVoltage, 17.2f) << "the last good value stays";
    }
    edit->setText("16");
    p->stopSettings.EditExit(2);
    EXPECT_FLOAT_EQ(p->state.MaxPairVoltage, 16.0f);
}

TEST_P(EditionTest, AkvaIdentification) {
    Line(Measurement("Akva", 10, 4, 15.0));
    EXPECT_EQ(p->form.StatusBar1->PanelText(0).toStdString(), side().aquaShown);
    EXPECT_EQ(p->state.EcuModel, 1);
    EXPECT_EQ(p->state.PairCount, 10);
    EXPECT_EQ(p->form.Label[37]->text(), "x 10 =");
}

TEST_P(EditionTest, Nx300hIdentification) {
    Line(Measurement("NX300h", 17, 7, 15.0));
    if (side().knowsNx300h) {
        EXPECT_EQ(p->state.EcuModel, 9);
        EXPECT_EQ(p->state.PairCount, 17);
        EXPECT_EQ(p->state.SensorCount, 7);
        EXPECT_EQ(p->form.StatusBar1->PanelText(0), "Подключен ECU NX300h");
        EXPECT_NEAR(p->state.PairVoltage[17], 15.0, 1e-5);
    } else {
        EXPECT_EQ(p->state.EcuModel, 0) << "an unknown line is ignored";
        EXPECT_EQ(p->state.LayoutPairCount, 1) << "no layout rebuilt";
        EXPECT_EQ(p->form.StatusBar1->PanelText(0), "Нет подключения");
        EXPECT_EQ(p->state.PairVoltage[1], 0) << "no measurement taken";
    }
}

TEST_P(EditionTest, LogHeaderModelWord) {
    // The Akva is written by the device's own spelling in both editions.
    Discharging();
    std::string akva = FirstLine(p->state.LogFileName);
    EXPECT_EQ(akva.rfind("Discharging Akva ", 0), 0u) << akva;

    // The NX300h: identified by the current edition; the earlier one has no word for it
    // even when the code is there.
    SetUp();
    PretendPortOpen();
    Line(Measurement("NX300h", 17, 7, 15.0));
    Line(Measurement("NX300h", 17, 7, 15.0));
    if (!side().knowsNx300h) {
        p->state.EcuModel = p->state.PreviousEcuModel = 9;
        p->state.PairCount = 17;
        p->state.SensorCount = 7;
    }
    p->log.OpenCycleLog(CycleLog::Kind::Discharge);
    std::string header = FirstLine(p->state.LogFileName);
    std::string expected = std::string("Discharging ") + side().nx300hWord;
    EXPECT_EQ(header.substr(0, expected.size()), expected) << header;
    EXPECT_EQ(header.size(), expected.size() + std::string("yyyy.mm.dd hhmmss\r\n").size())
        << header;
}

TEST_P(EditionTest, LoadingAnAkvaLog) {
    Load(Log("Akva", Flat(3, 10, 15.0)));
    EXPECT_EQ(F().StatusBar2->PanelText(0).toStdString(), side().akvaHeaderShown);
    EXPECT_EQ(S().HistoryPairCount, 10);
    EXPECT_EQ(Bar()->maximum(), 3);
    EXPECT_TRUE(F().StatusBar2->PanelText(1).startsWith("Загружен LOG-файл: "));
}

TEST_P(EditionTest, LoadingAnNx300hLog) {
    std::vector<std::vector<double>> volts = Flat(3, 17, 15.0);
    volts[2][16] = 14.2;
    Load(Log("NX300h", volts, 7));
    EXPECT_TRUE(F().StatusBar2->PanelText(1).startsWith("Загружен LOG-файл: "))
        << "the load completes in both editions";
    EXPECT_EQ(Bar()->maximum(), 3);
    if (side().knowsNx300h) {
        EXPECT_EQ(F().StatusBar2->PanelText(0), "Discharging NX300h 2026.12.15 064419");
        EXPECT_EQ(S().HistoryPairCount, 17);
        EXPECT_EQ(S().HistorySensorCount, 7);
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[3][17], 14.2f);
        EXPECT_FLOAT_EQ(S().HistoryTemperature[3][7], 25.5f);
        EXPECT_TRUE(Curve(17).Active());
        EXPECT_FALSE(Box(17)->isHidden());
    } else {
        // Not a header it knows: read as a data line without values, so the counts of
        // the start (14 pairs, 4 sensors) stay.
        EXPECT_EQ(F().StatusBar2->PanelText(0), "");
        EXPECT_EQ(S().HistoryPairCount, 14);
        EXPECT_EQ(S().HistorySensorCount, 4);
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[3][14], 15.0f);
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[3][17], 0.0f) << "pairs above 14 not read";
        EXPECT_FLOAT_EQ(S().HistoryTemperature[3][5], 0.0f) << "sensors above 4 not read";
    }
}

TEST_P(EditionTest, ResidualCapacityViewPresentOrAbsent) {
    for (const char* name : {"RadioButton3", "RadioButton4", "Edit27", "Edit28", "Edit29",
                             "Label45", "UpDown11", "UpDown12"}) {
        EXPECT_EQ(F().findChild<QWidget*>(name) != nullptr, side().residualView) << name;
    }
    // Both show the pair voltages, laid out as the voltage view.
    EXPECT_TRUE(F().ChartN[5]->SeriesAt(0).Active());
    EXPECT_FALSE(F().ChartN[5]->SeriesAt(1).Active());
    EXPECT_EQ(F().Label[26]->x(), 360);
    EXPECT_EQ(F().ChartN[5]->bottomMarginPercent, 4);

    // Pair 1 falls to the residual voltage 13 on the third record.
    std::vector<std::vector<double>> volts = Flat(4, 10, 15.0);
    volts[2][0] = 12.9;
    volts[3][0] = 12.8;
    Load(Log("Akva", volts));
    Bar()->setValue(4);
    const chart::Series& residuals = F().ChartN[5]->SeriesAt(1);
    if (side().residualView) {
        ASSERT_EQ(residuals.Points().size(), 10u);
        EXPECT_EQ(residuals.Points().back().label, "1");
        EXPECT_EQ(residuals.Points().back().value, 10) << "pair 1 was last above 13 at 10 mAh";
        EXPECT_FLOAT_EQ(S().HistoryPairResidual[4][2], 30.0f);
    } else {
        EXPECT_TRUE(residuals.Points().empty()) << "no residual bars";
        EXPECT_FLOAT_EQ(S().HistoryPairResidual[4][2], 0.0f) << "nothing worked out";
    }
    EXPECT_EQ(F().ChartN[5]->SeriesAt(0).Points().size(), 11u) << "ten pairs and the average";
}

// Every control a user can reach, on every page and in the panel over the tabs, takes one
// click, and every button also a press of the space bar and the arrow keys (which move
// between radio buttons); a dialog or list that opens is closed again. A control that one
// edition lacks must never be reached for by a handler the other controls run.
TEST_P(EditionTest, EveryControlOfEveryPageTakesAClickAndAKey) {
    TForm1& f = F();
    f.show();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start(5);
    auto reachable = [&](QWidget* w) { return w->isVisible() && w->isEnabled(); };
    int clicked = 0;
    for (int page = 0; page < f.PageControl1->count(); ++page) {
        f.PageControl1->setCurrentIndex(page);
        QList<QWidget*> controls = f.PageControl1->widget(page)->findChildren<QWidget*>();
        controls += f.Panel1->findChildren<QWidget*>();
        for (QWidget* w : controls) {
            if (!reachable(w))
                continue;
            SCOPED_TRACE(w->objectName().toStdString());
            // Check boxes and radio buttons take a click on their mark.
            bool marked = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
            QPoint at = marked ? QPoint(6, w->height() / 2) : w->rect().center();
            QTest::mouseClick(w, Qt::LeftButton, {}, at);
            ++clicked;
            if (qobject_cast<QAbstractButton*>(w) && reachable(w)) {
                for (Qt::Key key : {Qt::Key_Space, Qt::Key_Down, Qt::Key_Up})
                    QTest::keyClick(w, key);
            }
        }
    }
    // A chart's legend takes a click too: the colour dialog opens on the curve charts.
    for (Chart* chart : {f.Chart3(), f.ChartN[6]}) {
        f.PageControl1->setCurrentWidget(chart->parentWidget());
        QTest::mouseClick(chart, Qt::LeftButton, {},
                          QPoint(chart->width() / 3, chart->height() - 12));
    }
    EXPECT_GT(clicked, 100) << "the pages were reached";
    EXPECT_TRUE(f.isVisible());
}

INSTANTIATE_TEST_SUITE_P(BothEditions, EditionTest, ::testing::ValuesIn(Sides),
                         [](const ::testing::TestParamInfo<Side>& info) {
                             return std::string(info.param.name);
                         });
