#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "app/program.h"
#include "book/book_import.h"
#include "book/book_store.h"
#include "platform/numtext/numtext.h"
#include "report/report_files.h"
#include "report/report_settings.h"
#include "support/fast_clock.h"
#include "support/helpers.h"
#include "support/report_fixture.h"
#include "support/sim_process.h"

namespace {

// A 14-pair pack whose pair 7 holds 70 % of the others' capacity and has 0,15 Ω
// against their 0,06 Ω, discharged until every pair is at 12,8 V under a pack chosen
// in the pack book: the report names the pack, and the book holds the report's figures.
TEST(ReportEndToEnd, WeakPairIsTheOneToReplace) {
    QTemporaryDir logs;
    const QString bookPath = logs.filePath("book.sqlite");
    book::Pack chosen;
    chosen.label = "А123ВС";
    chosen.vin = "JTDKB20U093123456";
    ASSERT_FALSE(book::Store(bookPath).AddPack(chosen));
    SimProcess sim({"--model", "Prius", "--weak-pair", "7", "--resistance", "7=0.15",
                    "--pair-capacity", "7=0.7", "--capacity", "500", "--soc", "0.8"});
    auto clock = std::make_shared<FastClock>();
    Program program({QString::fromStdString(sim.Port())},
                    Program::Options{.logFolder = logs.path(),
                                     .clock = [clock] { return (*clock)(); },
                                     .bookPath = bookPath});
    program.book.ChoosePack(chosen.id);
    const RuntimeState& s = program.state;
    TForm1& f = program.form;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return s.PortHandle > 0 && s.EcuModel == 3 && s.PreviousEcuModel == 3 &&
                   f.Button[2]->isEnabled();
        },
        12000));
    // Every pair discharged below the report's 13 V: the log holds a record, taken every
    // 10 mAh, where each of them is at or under it, whichever line the halt comes on.
    f.CheckBox[86]->setChecked(true);
    f.Edit[30]->setText(QString("12") + numtext::DecimalSeparator() + "8");
    f.Button[2]->click();
    ASSERT_EQ(s.CycleMode, 1);
    EXPECT_TRUE(f.StatusBar1->PanelText(3).contains("пакет «А123ВС»"))
        << f.StatusBar1->PanelText(3).toStdString();

    const auto& live = program.resistance.Latest();
    ASSERT_TRUE(WaitUntil([&] { return live[1].has_value(); }, 5000)) << "no step measured";
    for (int k = 1; k <= 14; ++k) {
        double expected = k == 7 ? 150 : 60;
        EXPECT_NEAR(*live[k], expected, expected * 0.2) << "pair " << k;
    }
    sim.Control("speed 8");
    clock->speed = 8;

    ASSERT_TRUE(WaitUntil([&] { return s.CycleMode == 0; }, 120000));
    EXPECT_EQ(f.Label[16]->text(), "Достигнуто минимальное напряжение на всех парах");
    QString log = QString::fromStdString(s.LogFileName);
    QString pdf = report::SiblingPath(log, ".pdf"), csv = report::SiblingPath(log, ".csv");
    ASSERT_TRUE(QFileInfo::exists(pdf)) << f.StatusBar1->PanelText(3).toStdString();
    ASSERT_TRUE(QFileInfo::exists(csv));

    report::LoadedLog loaded = report::LoadLog(log);
    ASSERT_EQ(loaded.error, "");
    report::PackFigures pack = report::ComputeFigures(loaded, {});
    EXPECT_EQ(pack.toReplace, std::vector<int>{7});
    EXPECT_GE(pack.liveSteps, 1);
    EXPECT_NEAR(*pack.pairs[6].resistance, 150, 30);
    EXPECT_LT(*pack.pairs[6].sharePercent, 85);

    QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("Пакет: А123ВС")) << text.toStdString();
    EXPECT_TRUE(text.contains("VIN: JTDKB20U093123456")) << text.toStdString();
    for (const report::PairFigures& p : pack.pairs)
        EXPECT_TRUE(HasRow(text, report::TableRow(p))) << p.pair << "\n" << text.toStdString();
    std::vector<QStringList> rows = CsvRows(csv);
    const report::PackFigures written =
        report::ComputeFigures(loaded, report::StoredThresholds(13));
    EXPECT_TRUE(report::ReplaceReason(written.pairs[6]).endsWith("R"));
    // The pack's label and VIN head the table.
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[0], QStringList({"Пакет", "А123ВС"}));
    EXPECT_EQ(rows[1], QStringList({"VIN", "JTDKB20U093123456"}));
    for (const report::PairFigures& p : pack.pairs) {
        SCOPED_TRACE(p.pair);
        const QStringList& row = rows[p.pair + 2];
        EXPECT_EQ(Cell(row[1]), p.capacity);
        EXPECT_NEAR(*Cell(row[3]), *p.sharePercent, HalfOfOneDecimal);
        EXPECT_NEAR(*Cell(row[4]), *p.resistance, HalfOfOneDecimal);
        EXPECT_NEAR(*Cell(row[7]), p.endVoltage, HalfOfTwoDecimals);
        EXPECT_EQ(row[9], p.pair == 7 ? "заменить" : "норма");
        // The report at the halt took the thresholds kept in the user's settings.
        EXPECT_EQ(row[10], report::ReplaceReason(written.pairs[p.pair - 1]));
    }

    // The book has the cycle under its pack with the figures of the report at the halt.
    program.book.Flush();
    book::Store store(bookPath);
    std::optional<book::Cycle> cycle = store.CycleByPath(book::BookPath(log));
    ASSERT_TRUE(cycle);
    EXPECT_EQ(cycle->packId, chosen.id);
    EXPECT_EQ(cycle->kind, book::Kind::Discharge);
    EXPECT_EQ(cycle->toReplace, 1);
    std::vector<book::PairRow> recorded = store.PairFigures(cycle->id);
    ASSERT_EQ(recorded.size(), written.pairs.size());
    for (const report::PairFigures& p : written.pairs) {
        SCOPED_TRACE(p.pair);
        const book::PairRow& r = recorded[p.pair - 1];
        EXPECT_EQ(r.capacity, p.capacity);
        EXPECT_EQ(r.resistance.has_value(), p.resistance.has_value());
        if (r.resistance && p.resistance) {
            EXPECT_NEAR(*r.resistance, *p.resistance, 1e-9);
        }
        EXPECT_EQ(r.replace, p.pair == 7);
    }
}

}  // namespace
