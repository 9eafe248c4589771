/*
 * Tests drive the report feature through the window: the report button and its dialog, the
 * end-of-discharge checkbox, and the PDF and CSV written beside a log. The report dialog is modal
 * and blocks the click that opens it, so each test arms OnReportDialog before that click, and the
 * armed action fills the fields and presses the buttons. Fixture helpers either load a
 * hand-written log or feed Aqua measurement lines and timer ticks until a discharge log holds the
 * wanted number of lines. The tests then check the caught message boxes, status panel 3 and the
 * files in the log folder. A derived fixture builds the earlier edition, which has no report
 * controls.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <cerrno>

#include "app/user_settings.h"
#include "platform/files/system_error.h"
#include "report/report_settings.h"
#include "support/program_fixture.h"
#include "support/report_fixture.h"

namespace {

// Runs `act` on the report dialog as soon as it is shown (it blocks the caller).
void OnReportDialog(std::function<void(QDialog&)> act) {
    // The timer lives on the heap and fires every 5 ms from the dialog's own event loop until a
    // visible dialog named ReportDialog appears. It stops before the action runs, so the action
    // runs once, and deleteLater frees it once control returns to the loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (dialog && dialog->objectName() == "ReportDialog" && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(*dialog);
                return;
            }
        }
    });
    poll->start(5);
}

void Press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    // A missing button box or button would dereference null, so the dialog must offer the
    // requested standard button.
    dialog.findChild<QDialogButtonBox*>()->button(which)->click();
}

QLineEdit* Field(QDialog& dialog, const char* name) {
    // Returns null when the dialog has no QLineEdit of that object name.
    return dialog.findChild<QLineEdit*>(name);
}

class PackReportTest : public ProgramTest {
  protected:
    void SetUp() override {
        // Clearing the stored settings before the base SetUp makes the thresholds and the
        // end-of-discharge box start from their defaults, not from an earlier test.
        UserSettings().clear();
        ProgramTest::SetUp();
    }
    QString LogPath(const QString& name = "DC 2026.12.15 064419.log") {
        // The report files take this log's base name with .pdf and .csv, so LogPath also names
        // them.
        return QDir(logs->path()).filePath(name);
    }
    QString LoadHandLog() {
        // Three records at 0, 10 and 20 mAh: rest, then 5 A. The default name is used, so the
        // report lands beside this file.
        QString path = WriteFile(LogPath(), HandLog(DischargeAkva, {{0, 0.0, 14.0, {14.0}},
                                                                    {10, 5.0, 13.7, {13.2}},
                                                                    {20, 5.0, 13.5, {12.9}}}));
        p->loader.LoadFile(path);
        p->form.Timer3.stop();
        return path;
    }

    // An Aqua identified twice, every pair at `volts` and the current at `amps`.
    void AquaLine(double volts, double amps) {
        // Each line goes to Line with the ACC and current fields text-formatted to two decimals
        // with a point.
        Line(Measurement("Akva", 10, 4, volts, "ACC=12.60,I=" + Fixed(amps, 2, '.') + ","));
    }
    // A discharge of the Aqua until its log holds `lines` data lines.
    void DischargeWithLines(int lines) {
        PretendPortOpen();
        AquaLine(14.5, 0);
        AquaLine(14.5, 0);
        // The assertion checks that Button[2] put the state into cycle mode 1 before the loaded
        // line at 5 A arrives.
        p->form.Button[2]->click();
        ASSERT_EQ(p->state.CycleMode, 1);
        AquaLine(14.0, 5);
        // A data line is taken as 80 ticks of LineArrived plus Timer2Timer, so three lines means
        // 240 iterations.
        for (int tick = 0; tick < 80 * lines; ++tick) {
            p->measurement.LineArrived();
            p->log.Timer2Timer();
        }
    }
    QString Panel3() const { return p->form.StatusBar1->PanelText(3); }
};

TEST_F(PackReportTest, ButtonFollowsTheLoadedLogAndItsDialogWritesTheFiles) {
    QPushButton* button = p->form.ReportButton;
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    QString path = LoadHandLog();
    EXPECT_TRUE(button->isEnabled());

    QString problem;
    // The share is accepted at 60 while the factor «много» is rejected. The problem label is read
    // after the first OK, while the dialog is still open, and 1.7 written with a point is then
    // accepted.
    OnReportDialog([&](QDialog& dialog) {
        EXPECT_EQ(Field(dialog, "ReportVoltage")->text(), "13") << "U of the residual field";
        EXPECT_EQ(Field(dialog, "ReportShare")->text(), "85");
        EXPECT_EQ(Field(dialog, "ReportFactor")->text(), LocalQ("1,5"));
        Field(dialog, "ReportShare")->setText("60");
        Field(dialog, "ReportFactor")->setText("много");
        Press(dialog, QDialogButtonBox::Ok);
        problem = dialog.findChild<QLabel*>("ReportProblem")->text();
        EXPECT_TRUE(dialog.isVisible()) << "a wrong threshold keeps the dialog open";
        Field(dialog, "ReportFactor")->setText("1.7");
        Press(dialog, QDialogButtonBox::Ok);
    });
    button->click();
    EXPECT_EQ(problem, "Порог сопротивления — число не меньше 1, например 1,5");
    QString pdf = LogPath("DC 2026.12.15 064419.pdf"), csv = LogPath("DC 2026.12.15 064419.csv");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Отчёт записан:\n" + QDir::toNativeSeparators(pdf) + "\n" +
                                    QDir::toNativeSeparators(csv));
    EXPECT_TRUE(PdfText(pdf).contains("ёмкость ниже 60 % медианы или R выше " + LocalQ("1,7")));
    // The accepted thresholds are stored under the U of 13 that the dialog showed, and the next
    // opening of the dialog reads them back.
    EXPECT_EQ(report::StoredThresholds(13).capacityShare, 60) << "kept for the next run";
    EXPECT_EQ(report::StoredThresholds(13).resistanceFactor, 1.7);

    // Again: the files are there, and the question is answered «Нет» by the catcher.
    qint64 before = QFileInfo(pdf).size();
    // Overwriting the CSV with four bytes shows, by its unchanged size afterwards, that the
    // refused replacement left both files alone.
    WriteFile(csv, "kept");
    OnReportDialog([](QDialog& dialog) {
        EXPECT_EQ(Field(dialog, "ReportShare")->text(), "60");
        Press(dialog, QDialogButtonBox::Ok);
    });
    button->click();
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_TRUE(boxes.Texts()[1].startsWith("Такие файлы уже есть:\n"))
        << boxes.Texts()[1].toStdString();
    EXPECT_EQ(QFileInfo(pdf).size(), before);
    EXPECT_EQ(QFileInfo(csv).size(), 4);

    // A load that fails leaves nothing to report on.
    p->loader.LoadFile(
        WriteFile(LogPath("bad.log"), std::string(DischargeAkva) + "\r\nQ=1,5 \r\n"));
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(PackReportTest, ADischargeHaltedByAStopConditionWritesItsReport) {
    QCheckBox* box = p->form.ReportAtEndBox;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked()) << "on by default";
    DischargeWithLines(3);
    QString log = QString::fromStdString(p->state.LogFileName);
    // The halt happens on this line, and the report is written at once without any Stop press.
    AquaLine(11.0, 5);  // below the pair minimum of 11,2 V
    ASSERT_EQ(p->form.Label[16]->text(), "Достигнуто минимальное напряжение на паре 1");
    QString pdf = report::SiblingPath(log, ".pdf");
    ASSERT_TRUE(QFileInfo::exists(pdf)) << Panel3().toStdString();
    EXPECT_TRUE(QFileInfo::exists(report::SiblingPath(log, ".csv")));
    EXPECT_TRUE(Panel3().endsWith(" — отчёт: " + QFileInfo(pdf).fileName() + ", " +
                                  QFileInfo(report::SiblingPath(log, ".csv")).fileName()))
        << Panel3().toStdString();
    EXPECT_TRUE(PdfText(pdf).contains("Отчёт о разряде ВВБ: Aqua"));

    // «Стоп» after the halt: nothing new in the log, so the same report is not made again.
    QFile::remove(pdf);
    // Button[5] returns the Discharge button to «Разряд»; the PDF removed above stays absent.
    p->form.Button[5]->click();
    EXPECT_EQ(p->form.Button[2]->text(), "Разряд");
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// The window's report takes its room from the program's disk, as the log does: on a full
// disk it writes nothing and says which file and why.
TEST_F(PackReportTest, AFullDiskGivesNoReportAndSaysWhy) {
    LoadHandLog();
    // With no room left, the PDF, the first file written, fails with ENOSPC. The folder then holds
    // only the log, with no partial or temporary file.
    p->diskRoom = 0;
    OnReportDialog([](QDialog& dialog) { Press(dialog, QDialogButtonBox::Ok); });
    p->form.ReportButton->click();
    QString pdf = LogPath("DC 2026.12.15 064419.pdf");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Отчёт не записан. Не могу записать " +
                                    QDir::toNativeSeparators(pdf) + ": " +
                                    SystemErrorMessage(ENOSPC));
    EXPECT_EQ(QDir(logs->path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"DC 2026.12.15 064419.log"});
}

TEST_F(PackReportTest, StopEndsADischargeWithItsReportUnlessTheSettingIsOff) {
    DischargeWithLines(2);
    QString log = QString::fromStdString(p->state.LogFileName);
    // A file of the report's name that the program did not write stays.
    WriteFile(report::SiblingPath(log, ".pdf"), "mine");
    // With a foreign file in the way, the report takes the next free name, " (2).pdf", and leaves
    // the four bytes untouched.
    p->form.Button[5]->click();
    p->form.Button[5]->click();
    EXPECT_EQ(QFileInfo(report::SiblingPath(log, ".pdf")).size(), 4);
    EXPECT_TRUE(QFileInfo::exists(report::SiblingPath(log, " (2).pdf"))) << Panel3().toStdString();

    // Unticking the box is written at once to report/atEndOfDischarge. The Program is then rebuilt
    // over a fresh folder, so the second discharge runs under the stored setting.
    p->form.ReportAtEndBox->click();
    EXPECT_FALSE(UserSettings().value("report/atEndOfDischarge").toBool());
    // The next run starts with the box as it was left.
    p.reset();
    logs = std::make_unique<QTemporaryDir>();
    p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                  Program::Options{false, logs->path(), SteppingClock(), edition});
    EXPECT_FALSE(p->form.ReportAtEndBox->isChecked());
    DischargeWithLines(2);
    p->form.Button[5]->click();
    p->form.Button[5]->click();
    EXPECT_EQ(QDir(logs->path()).entryList({"*.pdf", "*.csv"}), QStringList());
}

TEST_F(PackReportTest, AChargeEndsWithoutAReport) {
    PretendPortOpen();
    AquaLine(13.0, 0);
    AquaLine(13.0, 0);
    // Button[4] starts a charge that the next line loads at 2.5 A. After 300 ticks, Stop gives no
    // PDF beside its log.
    p->form.Button[4]->click();
    AquaLine(13.2, 2.5);
    for (int tick = 0; tick < 300; ++tick) {
        p->measurement.LineArrived();
        p->log.Timer2Timer();
    }
    QString log = QString::fromStdString(p->state.LogFileName);
    p->form.Button[5]->click();
    p->form.Button[5]->click();
    EXPECT_FALSE(QFileInfo::exists(report::SiblingPath(log, ".pdf")));
}

class EarlierPackReportTest : public PackReportTest {
  protected:
    void SetUp() override {
        // The edition must be set before the base SetUp, which builds the Program for it.
        edition = Edition::Earlier;
        PackReportTest::SetUp();
    }
};

TEST_F(EarlierPackReportTest, TheEarlierEditionHasNoReport) {
    EXPECT_EQ(p->form.ReportButton, nullptr);
    EXPECT_EQ(p->form.ReportAtEndBox, nullptr);
    EXPECT_EQ(p->form.TabSheet2->findChild<QPushButton*>("ReportButton"), nullptr);
    DischargeWithLines(2);
    QString log = QString::fromStdString(p->state.LogFileName);
    p->form.Button[5]->click();
    p->form.Button[5]->click();
    QStringList files = QDir(logs->path()).entryList(QDir::Files);
    // Only the log remains after Stop: no PDF, no CSV and no .ir file of live resistance steps.
    EXPECT_EQ(files, QStringList{QFileInfo(log).fileName()}) << "no report, no .ir";
    p->loader.LoadFile(log);  // a load has no report button to enable
    p->form.Timer3.stop();
}

}  // namespace
