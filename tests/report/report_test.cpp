/*
 * Tests the report's parts that need no window. LoadLog reads a log with its .ir and .events
 * siblings. ComputeFigures turns a LoadedLog and thresholds {U, share, factor} into per-pair
 * capacity to U, resistance, share, rank and verdict; the empty braces take the defaults of 13 V,
 * 85 % and 1,5. TableRow, CsvBytes and the PDF render those figures, and WriteReport puts the PDF
 * and CSV in place without replacing or half-writing files. Logs are built from HandLog records of
 * capacity in mAh, current, a voltage and the pair voltages, and each is written into the
 * fixture's temporary folder before it is loaded.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>

#include "history/log_loader.h"
#include "history/residual_view.h"
#include "log_generator.h"
#include "platform/files/system_error.h"
#include "report/report_files.h"
#include "report/report_pdf.h"
#include "support/helpers.h"
#include "support/report_fixture.h"

using namespace report;

namespace {

class ReportTest : public ::testing::Test {
  protected:
    // The default name carries the cycle start that LoadLog reads back, and sibling files share
    // its base.
    QString Log(const std::string& bytes, const QString& name = "DC 2026.12.15 064419.log") {
        return WriteFile(dir.filePath(name), bytes);
    }
    LoadedLog Load(const std::string& bytes) { return LoadLog(Log(bytes)); }

    QTemporaryDir dir;
};

// The step from 5 to 10 A between the second and third records: 0,30 V on most pairs
// (60 mΩ), 0,50 V on pair 2 (100 mΩ). Pair 2 comes down to U first, at 10 mAh, the others
// at 30 mAh; pair 1 never does.
std::vector<HandRecord> StepInTheMiddle(double firstAmps = 5, double laterAmps = 10) {
    // Resistance is the voltage drop over the current step. Pair 1 falls 13.90 to 13.60 for 5 A,
    // giving 0.30/5 = 60 mΩ; pair 2 falls 13.00 to 12.50, giving 100 mΩ. Pair 3 is expected to
    // follow the third column: 13.95 to 13.65 gives 60 mΩ, and 12.95 at 30 mAh is below 13 V.
    return {{0, firstAmps, 14.00, {14.00, 14.00}},
            {10, firstAmps, 13.95, {13.90, 13.00}},
            {20, laterAmps, 13.65, {13.60, 12.50}},
            {30, laterAmps, 12.95, {13.50, 12.40}}};
}

QByteArray Bytes(const QString& path) {
    QFile file(path);
    // An unreadable or missing file reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct PairExpect {
    // The capacity is empty where none is expected; reached is checked only when a capacity is.
    int pair;
    std::optional<double> capacity;
    bool reached;
    std::optional<double> resistance;
};

TEST_F(ReportTest, FiguresOfHandWrittenLogs) {
    struct Case {
        const char* name;
        std::string log;
        std::vector<PairExpect> pairs;
        int logSteps;
        std::vector<int> toReplace;
    };
    const std::vector<Case> cases = {
        {"a step in the middle",
         HandLog(DischargeAkva, StepInTheMiddle()),
         {{1, 30, false, 60}, {2, 10, true, 100}, {3, 30, true, 60}},
         1,
         {2}},
        {"no step: no resistance, the capacity still decides",
         HandLog(DischargeAkva, StepInTheMiddle(4.8, 4.8)),
         {{1, 30, false, {}}, {2, 10, true, {}}},
         0,
         {2}},
        {"U crossed, crossed back, below from the start, never reached, met exactly",
         HandLog(DischargeAkva, {{0, 4.8, 14.0, {14.0, 12.5, 14.0, 13.5}},
                                 {10, 4.8, 13.9, {12.9, 12.4, 14.0, 13.2}},
                                 {20, 4.8, 13.8, {13.2, 12.3, 14.0, 13.0}},
                                 {30, 4.8, 12.9, {12.8, 12.2, 14.0, 13.0}}}),
         {{1, 10, true, {}}, {2, 0, true, {}}, {3, 30, false, {}}, {4, 20, true, {}}},
         0,
         {1, 2, 4}},
        {"a charge: no capacity to U, the resistance alone decides",
         HandLog(ChargeAkva,
                 {{0, 0.0, 13.00, {13.00}}, {10, 2.5, 13.20, {13.50}}, {20, 2.5, 13.25, {13.60}}}),
         {{1, {}, true, 200}, {2, {}, true, 80}},
         1,
         {1}},
    };
    // In the third case, pairs 5 to 10 follow the third column to 30 mAh, giving capacities 10, 0,
    // 30, 20 and six 30s. Their median is 30, and 85 % of it is 25.5, so pairs 1, 2 and 4 fall
    // below it. In the charge case, 0.50/2.5 A = 200 mΩ against a median of 80 mΩ, and 1.5 × 80 =
    // 120 mΩ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedLog log = Load(c.log);
        ASSERT_EQ(log.error, "");
        PackFigures pack = ComputeFigures(log, {});
        // All ten pairs that these logs' header names are present even when a record lists only
        // two voltages.
        ASSERT_EQ(pack.pairs.size(), 10u);
        for (const PairExpect& e : c.pairs) {
            SCOPED_TRACE(e.pair);
            const PairFigures& p = pack.pairs[e.pair - 1];
            EXPECT_EQ(p.capacity, e.capacity);
            if (e.capacity) {
                EXPECT_EQ(p.reachedVoltage, e.reached);
            }
            ASSERT_EQ(p.resistance.has_value(), e.resistance.has_value());
            if (e.resistance) {
                EXPECT_NEAR(*p.resistance, *e.resistance, 0.01);
            }
        }
        EXPECT_EQ(pack.logSteps, c.logSteps);
        // None of these logs has an .ir file beside it, so no live steps join.
        EXPECT_EQ(pack.liveSteps, 0);
        EXPECT_EQ(pack.toReplace, c.toReplace);
    }
}

// A pair that gives out under load, recovers at rest in a halt and after the resume ends
// above U keeps the capacity at which it gave out, while the history page's residual view
// shows its last record above U; a dip at rest is no capacity.
TEST_F(ReportTest, CapacityToUIsWhereThePairFirstGaveOutUnderLoad) {
    // Pair 1 falls to 12.9 under 5 A at 20 mAh and recovers at rest. Pair 2 touches 12.9 only at 0
    // A and first falls below U under load at 40 mAh. The other pairs reach exactly 13.0 under
    // load at 30 mAh.
    const std::string bytes = HandLog(DischargeAkva, {{0, 0.0, 14.0, {14.0, 14.0}},
                                                      {10, 5.0, 13.5, {13.2, 13.6}},
                                                      {20, 5.0, 13.2, {12.9, 13.4}},
                                                      {20, 0.0, 13.6, {13.4, 12.9}},
                                                      {30, 5.0, 13.0, {13.1, 13.2}},
                                                      {40, 5.0, 12.8, {13.05, 12.95}}});
    LoadedLog log = Load(bytes);
    ASSERT_EQ(log.error, "");
    PackFigures pack = ComputeFigures(log, {});
    const PairFigures& recovered = pack.pairs[0];
    EXPECT_EQ(recovered.capacity, 20);
    EXPECT_TRUE(recovered.reachedVoltage);
    EXPECT_EQ(TableRow(recovered)[2], "да");
    EXPECT_EQ(pack.pairs[1].capacity, 40) << "its dip at rest does not count";
    EXPECT_EQ(pack.pairs[2].capacity, 30) << "U met exactly";
    EXPECT_EQ(pack.reachedCount, 10);

    // The history page reads the same log into its own arrays.
    RuntimeState history;
    history.LogLineStore = std::make_unique<LogLine[]>(HistoryRecords);
    QFile file(Log(bytes));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    HistoryPairs pairs;
    ParseLog(file, history, "13", pairs);
    // The history arrays are indexed from the record's line minus one. RecomputeResiduals runs
    // over the history page's own parse of the same bytes, with the same U.
    const int last = log.records.back().line - 1;
    RecomputeResiduals(history, last, 13.0f);
    EXPECT_EQ(history.HistoryPairResidual[last][1], 40) << "the history page keeps its rule";
}

// Fewer than half of the pairs came down to U: their figures are lower bounds, so no
// share, rank or capacity verdict; the resistance alone decides.
TEST_F(ReportTest, CapacitiesAreComparedOnlyWhenHalfThePairsReachedU) {
    // The first `reaching` pairs come down to 13 V at 20 mAh, the others stay above it to
    // the end at 40 mAh; pair 3 takes 0,5 V more in the 5 A step (160 mΩ against 60) and
    // comes down to 13 V at 20 mAh in any case.
    auto records = [](int reaching) {
        // With reaching = 5, pairs 1 to 5 end at 12.9 down to 12.7 and pair 3 at 12.3, so five
        // pairs are capacity 20 and five are 40. Pair 3 drops 14.0 to 13.2 over the 5 A step:
        // 0.8/5 = 160 mΩ, against 0.3/5 = 60 mΩ for the rest.
        std::vector<double> last(10, 13.4);
        for (int k = 0; k < reaching; ++k)
            last[k] = 12.9 - k * 0.05;
        last[2] = std::min(last[2], 13.4) - 0.5;
        std::vector<double> loaded(10, 13.7);
        loaded[2] = 13.2;
        return std::vector<HandRecord>{{0, 0.0, 14.0, {}},
                                       {10, 5.0, 13.7, loaded},
                                       {20, 5.0, 13.4, last},
                                       {40, 5.0, 13.4, last}};
    };
    struct Case {
        const char* name;
        std::vector<HandRecord> records;
        double u;
        bool compared;
        int reached;
        std::vector<int> toReplace;
    };
    const std::vector<Case> cases = {
        {"a minute of discharge", records(0), 13, false, 1, {3}},
        {"four of ten", records(4), 13, false, 4, {3}},
        {"five of ten", records(5), 13, true, 5, {1, 2, 3, 4, 5}},
        {"U above every starting voltage", records(0), 15, false, 0, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedLog log = Load(HandLog(DischargeAkva, c.records));
        ASSERT_EQ(log.error, "");
        // Only pair 3 reaches U in records(0), so reached is 1 at U 13. With five of ten it is
        // compared, and the five pairs at 20 mAh fall below 85 % of the median.
        PackFigures pack = ComputeFigures(log, {c.u, 85, 1.5});
        EXPECT_EQ(pack.capacityCompared, c.compared);
        EXPECT_EQ(pack.reachedCount, c.reached);
        EXPECT_EQ(pack.toReplace, c.toReplace);
        EXPECT_EQ(pack.byCapacity.empty(), !c.compared);
        EXPECT_EQ(pack.medianCapacity.has_value(), c.compared);
        // Every pair still carries a capacity, as a lower bound when not compared, but then no
        // share, no rank and no low-capacity flag.
        for (const PairFigures& p : pack.pairs) {
            EXPECT_TRUE(p.capacity.has_value());
            EXPECT_EQ(p.sharePercent.has_value(), c.compared) << p.pair;
            EXPECT_EQ(p.rank > 0, c.compared) << p.pair;
            if (!c.compared) {
                EXPECT_FALSE(p.lowCapacity) << p.pair;
            }
        }
        EXPECT_TRUE(pack.pairs[2].highResistance);
    }
}

// The share and the resistance decide as the table shows them: 84,96 % is shown 85,0 and
// is no reason to replace at 85 %, 84,94 % shown 84,9 is; likewise R against 1,5 times the
// median, 90,0 mΩ here.
TEST_F(ReportTest, TheVerdictNeverContradictsItsShownFigure) {
    std::vector<double> before(10, 14.0), after(10, 12.9);
    // Pair 2 comes down at 8494 mAh and pair 1 at 8496, while the rest reach 12.9 V only at 10000.
    // Against that median, 84.94 % and 84.96 %.
    QString path = Log(HandLog(DischargeAkva, {{0, 5.0, 14.0, before},
                                               {8494, 5.0, 14.0, {14.0, 12.9}},
                                               {8496, 5.0, 14.0, {12.9, 12.9}},
                                               {10000, 5.0, 12.9, after}}));
    // The log holds no current step, so resistances come from the .ir lines only: a median of 60
    // mΩ and a limit of 1.5 × 60 = 90 mΩ. Pair 3's 90.04 shows as 90,0 and pair 4's 90.06 as 90,1.
    std::string live;
    for (int k = 1; k <= 10; ++k)
        live += std::to_string(k) + "=" + (k == 3 ? "90.04" : k == 4 ? "90.06" : "60") + "\r\n";
    WriteFile(SiblingPath(path, ".ir"), live);
    LoadedLog log = LoadLog(path);
    ASSERT_EQ(log.error, "");
    PackFigures pack = ComputeFigures(log, {});
    const struct {
        int pair;
        QString share, resistance, verdict, reason;
    } rows[] = {{1, "85,0", "60,0", "норма", ""},
                {2, "84,9", "60,0", "заменить", "ёмкость"},
                {3, "100,0", "90,0", "норма", ""},
                {4, "100,0", "90,1", "заменить", "R"}};
    // Columns 3, 4, 9 and 10 of the table row are the share, R, verdict and reason.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pair);
        QStringList row = TableRow(pack.pairs[r.pair - 1]);
        EXPECT_EQ(row[3], LocalQ(r.share.toStdString()));
        EXPECT_EQ(row[4], LocalQ(r.resistance.toStdString()));
        EXPECT_EQ(row[9], r.verdict);
        EXPECT_EQ(row[10], r.reason);
    }
    EXPECT_EQ(pack.toReplace, (std::vector<int>{2, 4}));
}

TEST_F(ReportTest, PackSummaryRankAndThresholds) {
    LoadedLog log = Load(HandLog(DischargeAkva, StepInTheMiddle()));
    PackFigures pack = ComputeFigures(log, {});
    EXPECT_EQ(log.model, "Aqua");
    EXPECT_EQ(log.kind, CycleKind::Discharge);
    EXPECT_EQ(log.start, QDateTime(QDate(2026, 12, 15), QTime(6, 44, 19)));
    EXPECT_EQ(pack.lastCapacity, 30);
    // 10 mAh at 5 A plus 20 mAh at 10 A is 0.002 + 0.002 = 0.004 h.
    EXPECT_NEAR(pack.hours, 10.0 / 1000 / 5 + 20.0 / 1000 / 10, 1e-9);
    EXPECT_NEAR(*pack.highestTemperature, 25.5 + 4, 1e-4);
    EXPECT_EQ(*pack.medianCapacity, 30);
    EXPECT_NEAR(*pack.medianResistance, 60, 0.01);
    EXPECT_EQ(pack.byCapacity.front(), 1) << "ties keep the pair order";
    EXPECT_EQ(pack.byCapacity.back(), 2);
    EXPECT_EQ(pack.pairs[1].rank, 10);
    // Pair 2's 10 mAh over the median of 30 is a share of 33.3 %, and its 100 mΩ is over 1.5 × 60,
    // so both reasons show.
    EXPECT_NEAR(*pack.pairs[1].sharePercent, 100.0 / 3, 1e-6);
    EXPECT_EQ(TableRow(pack.pairs[1])[10], "ёмкость и R");

    struct Case {
        double share, factor;
        std::vector<int> toReplace;
    } cases[] = {{85, 1.5, {2}}, {30, 1.5, {2}}, {30, 1.7, {}}, {40, 1.7, {2}}, {30, 2, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(ComputeFigures(log, {13, c.share, c.factor}).toReplace, c.toReplace);
    }
}

TEST_F(ReportTest, LiveStepsBesideTheLogJoinTheLogsSteps) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    // Pairs 1 and 2 get values in the locale's separator and pair 3 with a point. The lines "21=5"
    // and "garbled" go unread in a ten-pair log, which makes the warning's count of 2.
    WriteFile(SiblingPath(path, ".ir"), ResistanceLine(1, 70) + ResistanceLine(2, 110.5) +
                                            "3=80.0\r\n" + "21=5\r\n" + "garbled\r\n");
    EXPECT_EQ(ResistanceLine(2, 110.5), Local("2=110,5\r\n")) << "the locale's separator";
    LoadedLog log = LoadLog(path);
    ASSERT_EQ(log.error, "");
    PackFigures pack = ComputeFigures(log, {});
    EXPECT_EQ(pack.liveSteps, 1);
    // A live step is averaged with the log's step: (60 + 70)/2 = 65, (100 + 110.5)/2 = 105.25 and
    // (60 + 80)/2 = 70. Pair 4 keeps only the log's step.
    EXPECT_NEAR(*pack.pairs[0].resistance, 65, 0.01);
    EXPECT_NEAR(*pack.pairs[1].resistance, 105.25, 0.01);
    EXPECT_NEAR(*pack.pairs[2].resistance, 70, 0.01) << "a point reads in any locale";
    EXPECT_EQ(pack.pairs[0].resistanceSteps, 2);
    EXPECT_EQ(pack.pairs[3].resistanceSteps, 1);
    ASSERT_EQ(log.warnings.size(), 1);
    EXPECT_EQ(log.warnings[0], "В файле DC 2026.12.15 064419.ir не прочитано строк: 2");
}

TEST_F(ReportTest, LogsThatGiveNoReportOrOnlyPartOfOne) {
    std::string good = HandLog(DischargeAkva, StepInTheMiddle());
    std::string header = std::string(DischargeAkva) + "\r\n";
    std::string spoilt = good;
    spoilt.replace(spoilt.find("V3=13,95"), 8, "V3=13;95");
    std::string cut = good.substr(0, good.rfind("V3=") + 3);
    std::string partial =
        good + "Q=40 I=10,0 ACC=12,61 V1=13,40 V2=12,80 s=35 \r\n" +
        HandLog(DischargeAkva, {{50, 10, 13.3, {13.4, 12.7}}}).substr(header.size());
    struct Case {
        const char* name;
        std::string bytes;
        QString error;
        QString warning;
        size_t records;
    } cases[] = {
        {"header only", header, "В log-файле нет ни одного измерения", "", 0},
        {"no header", good.substr(header.size()), "нет строки заголовка", "", 0},
        {"a value spoilt in the middle", spoilt, "Ошибка в строке 3 log-файла", "", 0},
        {"cut short in its last line", cut, "", "Последняя строка log-файла оборвана", 3},
        {"a line without most pairs", partial, "",
         "Неполных строк в log-файле: 1 (первая: строка 6)", 5},
        {"lines without the header's pairs",
         header + HandLog(DischargeAkva, StepInTheMiddle(), 2).substr(header.size()),
         "Ни в одной строке log-файла нет всех 10 пар, которые называет заголовок", "", 0},
        {"zeros after its last line", good + std::string(700, '\0'), "",
         "Конец log-файла повреждён: со строки 6 - нулевые байты", 4},
        {"zeros in its last line", cut + std::string(700, '\0'), "",
         "Конец log-файла повреждён: со строки 5 - нулевые байты", 3},
        {"zeros only", std::string(4096, '\0'), "нет строки заголовка", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedLog log = Load(c.bytes);
        EXPECT_TRUE(c.error.isEmpty() ? log.error.isEmpty() : log.error.contains(c.error))
            << log.error.toStdString();
        EXPECT_EQ(log.records.size(), c.records);
        if (!c.warning.isEmpty()) {
            ASSERT_FALSE(log.warnings.isEmpty());
            EXPECT_TRUE(log.warnings.join('\n').contains(c.warning))
                << log.warnings.join('\n').toStdString();
        }
    }
    EXPECT_EQ(LoadLog(dir.filePath("none.log")).error,
              "Не могу открыть файл: " + SystemErrorMessage(ENOENT));
    EXPECT_EQ(LoadLog(dir.path()).error, "Не могу открыть файл: это папка");
}

TEST_F(ReportTest, LongJournalKeepsItsEndAndCountsAllEvents) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    std::string events;
    for (int i = 1; i <= 12000; ++i)
        events += "2026.12.15 06:44:19 Q=" + std::to_string(i) + " Связь потеряна\r\n";
    WriteFile(SiblingPath(path, ".events"), events);
    LoadedLog log = LoadLog(path);
    ASSERT_EQ(log.error, "");
    EXPECT_EQ(log.eventTotal, 12000);
    // Only the last KeptEventLines lines are kept, while eventTotal still counts all 12000.
    ASSERT_EQ(log.events.size(), KeptEventLines);
    EXPECT_EQ(log.events.last(), "2026.12.15 06:44:19 Q=12000 Связь потеряна");
}

TEST_F(ReportTest, TenThousandRecordsOfTwentyPairs) {
    LogSpec spec{"GS450h", 10500, 5, numtext::DecimalSeparator()};
    LoadedLog log = Load(GenerateLog(spec));
    ASSERT_EQ(log.error, "");
    EXPECT_EQ(log.pairCount, 20);
    // The store holds 10000 lines, one of them the header, so a longer log is cut at 9999 records
    // and a warning names the limit.
    EXPECT_EQ(log.records.size(), 9999u) << "the header and 9 999 data lines fill the store";
    EXPECT_EQ(log.records.back().line, 10000);
    EXPECT_TRUE(log.warnings.join('\n').contains("больше 10000 строк"));
    PackFigures pack = ComputeFigures(log, {});
    EXPECT_EQ(pack.lastCapacity, 99980);
    EXPECT_EQ(pack.logSteps, 1) << "the first line is taken at rest";
    EXPECT_EQ(pack.toReplace, std::vector<int>{5});
    EXPECT_EQ(pack.byCapacity.back(), 5);
}

TEST_F(ReportTest, CsvReadsBackToTheFiguresInTheLocalesSeparator) {
    LoadedLog log = Load(HandLog(DischargeAkva, StepInTheMiddle()));
    PackFigures pack = ComputeFigures(log, {});
    // The CSV begins with a byte-order mark and holds the header row plus one row per pair.
    QString csv = WriteFile(dir.filePath("t.csv"), CsvBytes(pack, {}).toStdString());
    bool bom = false;
    std::vector<QStringList> rows = CsvRows(csv, &bom);
    EXPECT_TRUE(bom);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], TableHeader({}));
    EXPECT_EQ(rows[0][1], "Ёмкость до 13 В, мАч");
    for (const PairFigures& p : pack.pairs) {
        SCOPED_TRACE(p.pair);
        const QStringList& row = rows[p.pair];
        ASSERT_EQ(row.size(), 11);
        EXPECT_EQ(row[0].toInt(), p.pair);
        EXPECT_EQ(Cell(row[1]), p.capacity);
        // Cells are compared with half the last shown digit, since they hold rounded figures: one
        // decimal for share and R, two for voltages.
        EXPECT_NEAR(*Cell(row[3]), *p.sharePercent, HalfOfOneDecimal);
        EXPECT_NEAR(*Cell(row[4]), *p.resistance, HalfOfOneDecimal);
        EXPECT_NEAR(*Cell(row[5]), p.startVoltage, HalfOfTwoDecimals);
        EXPECT_NEAR(*Cell(row[6]), p.lowestVoltage, HalfOfTwoDecimals);
        EXPECT_NEAR(*Cell(row[7]), p.endVoltage, HalfOfTwoDecimals);
        EXPECT_EQ(row[8].toInt(), p.rank);
        EXPECT_EQ(row[9], p.replace ? "заменить" : "норма");
        EXPECT_EQ(row[10], ReplaceReason(p));
    }
}

// Quoted where a cell holds a comma, a quote or a line break, the CSV opens into the same
// cells whether the import splits at ";" alone or at ";", "," and a tab.
TEST_F(ReportTest, CsvOpensTheSameWhicheverSeparatorsAreTicked) {
    LoadedLog log = Load(HandLog(DischargeAkva, StepInTheMiddle()));
    PackFigures pack = ComputeFigures(log, {13.5, 85, 1.5});
    QString csv = WriteFile(dir.filePath("t.csv"), CsvBytes(pack, {13.5, 85, 1.5}).toStdString());
    for (const QString& separators : {QString(";"), QString(";,\t")}) {
        SCOPED_TRACE(separators.toStdString());
        std::vector<QStringList> rows = CsvRows(csv, nullptr, separators);
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(rows[0], TableHeader({13.5, 85, 1.5}));
        for (const PairFigures& p : pack.pairs)
            EXPECT_EQ(rows[p.pair], TableRow(p));
    }
    QStringList cells{"13,5", "a \"b\"", "два\r\nряда", "плоско"};
    // chopped(2) removes the CRLF row end before splitting. A cell holding a comma, quote or line
    // break is quoted, with the inner quote doubled, and the plain cell is not.
    EXPECT_EQ(CsvCells(QString::fromUtf8(CsvLine(cells)).chopped(2), ";,\t"), cells);
    EXPECT_EQ(CsvLine(cells), "\"13,5\";\"a \"\"b\"\"\";\"два\r\nряда\";плоско\r\n");
}

TEST_F(ReportTest, PdfHoldsTheTableAsTextInEmbeddedFontsWithTheLastEvents) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    std::string events;
    for (int i = 1; i <= 12; ++i) {
        events += "2026.12.15 06:" + std::to_string(10 + i) + ":00 Q=" + std::to_string(i * 10) +
                  " Событие номер " + std::to_string(i) + "\r\n";
    }
    WriteFile(SiblingPath(path, ".events"), events);
    LoadedLog log = LoadLog(path);
    ASSERT_EQ(log.error, "");
    ReportResult written = WriteReport(log, {}, {true, true, {}, false, {}});
    ASSERT_EQ(written.error, "");
    ASSERT_EQ(written.written, QStringList({dir.filePath("DC 2026.12.15 064419.pdf"),
                                            dir.filePath("DC 2026.12.15 064419.csv")}));
    QString text = PdfText(written.written[0]);
    ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) read nothing";
    EXPECT_TRUE(text.contains("Отчёт о разряде ВВБ: Aqua")) << text.toStdString();
    EXPECT_TRUE(text.contains("Заменить: 2"));
    EXPECT_TRUE(text.contains("15.12.2026 06:44:19"));
    PackFigures pack = ComputeFigures(log, {});
    for (const PairFigures& p : pack.pairs)
        EXPECT_TRUE(HasRow(text, TableRow(p))) << p.pair << "\n" << text.toStdString();
    // Twelve events are written, and only the last eight, 5 to 12, appear in the PDF, so event 4
    // is absent.
    EXPECT_TRUE(text.contains("События цикла (последние 8 из 12)"));
    EXPECT_EQ(log.eventTotal, 12);
    EXPECT_TRUE(text.contains("Событие номер 12"));
    EXPECT_TRUE(text.contains("Событие номер 5"));
    EXPECT_FALSE(text.contains("Событие номер 4"));
    EXPECT_TRUE(text.contains(QString("Vandrel ") + ProgramVersion()));

    QProcess fonts;
    fonts.start("pdffonts", {written.written[0]});
    ASSERT_TRUE(fonts.waitForFinished(20000));
    QStringList lines =
        QString::fromUtf8(fonts.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 2) << "a font at least";
    // The first two lines of pdffonts output are headings. Font names and types may contain
    // spaces, so the embedded column is counted from the end, fifth from the last.
    for (const QString& font : lines.mid(2)) {
        QStringList columns = font.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 5);
        EXPECT_EQ(columns[columns.size() - 5], "yes") << "embedded: " << font.toStdString();
    }
}

TEST_F(ReportTest, FilesAreNeverReplacedUnaskedNorLeftHalfWritten) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    LoadedLog log = LoadLog(path);
    ReportRequest request{true, true, {}, false, {}};
    ASSERT_EQ(WriteReport(log, {}, request).error, "");
    QString pdf = SiblingPath(path, ".pdf");
    WriteFile(pdf, "the user's own file");
    ReportResult again = WriteReport(log, {}, request);
    // A PDF already in place stops the write unless replace is set, and then neither file is
    // written.
    EXPECT_EQ(again.error, "Файл уже есть: " + QDir::toNativeSeparators(pdf));
    EXPECT_TRUE(again.written.isEmpty());
    EXPECT_EQ(QFileInfo(pdf).size(), 19) << "untouched";
    request.replace = true;
    EXPECT_EQ(WriteReport(log, {}, request).error, "");
    EXPECT_TRUE(PdfText(pdf).contains("Отчёт о разряде"));

    // A name the file cannot take (a folder stands there): nothing is left behind.
    QString folder = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(folder + "/DC 2026.12.15 064419.pdf"));
    request.folder = folder;
    ReportResult blocked = WriteReport(log, {}, request);
    EXPECT_TRUE(blocked.error.startsWith("Не могу записать")) << blocked.error.toStdString();
    // A folder in the PDF's place fails the write, and no temporary file stays behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "no PDF and no temporary file";
    request.folder = dir.filePath("new/deeper");
    EXPECT_EQ(WriteReport(log, {}, request).error, "") << "a folder given is made";
    EXPECT_TRUE(QFileInfo::exists(request.folder + "/DC 2026.12.15 064419.csv"));
}

// A full disk, here through the program's disk-room seam, leaves the earlier report as it
// was, both files: the PDF fits and still is not put in place when the CSV does not.
TEST_F(ReportTest, AFullDiskLeavesTheEarlierReportAsItWas) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    LoadedLog log = LoadLog(path);
    // A first write into the sizes folder measures how large the PDF comes out, so that the room
    // can be set just above it.
    ReportRequest request{true, true, dir.filePath("sizes"), false, {}};
    ReportResult sized = WriteReport(log, {}, request);
    ASSERT_EQ(sized.error, "");
    const qint64 pdfSize = QFileInfo(sized.written[0]).size();
    QString pdf = WriteFile(SiblingPath(path, ".pdf"), "the earlier PDF");
    QString csv = WriteFile(SiblingPath(path, ".csv"), "the earlier CSV");

    DiskRoom room;
    request = {true, true, {}, true, {}, &room};
    const struct {
        qint64 room;
        QString cut;
    } cases[] = {{100, pdf}, {pdfSize + 10, csv}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        room = c.room;
        ReportResult full = WriteReport(log, {}, request);
        EXPECT_EQ(full.error, "Не могу записать " + QDir::toNativeSeparators(c.cut) + ": " +
                                  SystemErrorMessage(ENOSPC));
        EXPECT_TRUE(full.written.isEmpty());
        // The room returns to its starting value, so every byte taken by temporary files was given
        // back.
        EXPECT_EQ(*room, c.room) << "nothing stays on the disk";
        EXPECT_EQ(Bytes(pdf), "the earlier PDF");
        EXPECT_EQ(Bytes(csv), "the earlier CSV");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"DC 2026.12.15 064419.csv", "DC 2026.12.15 064419.log",
                               "DC 2026.12.15 064419.pdf"}));
    }
    // Once the room is reset, the same request replaces both earlier files, and the PDF ends at
    // its measured size.
    room.reset();
    EXPECT_EQ(WriteReport(log, {}, request).error, "");
    EXPECT_EQ(QFileInfo(pdf).size(), pdfSize);
}

TEST(BarAxis, RoundTopsAndSteps) {
    struct Case {
        double highest, top, step;
    } cases[] = {{0, 1, 1},      {9, 10, 2},         {60, 60, 20},
                 {152, 200, 50}, {6512, 8000, 2000}, {0.8, 0.8, 0.2}};
    for (const Case& c : cases) {
        BarAxis axis = BarAxisFor(c.highest);
        EXPECT_DOUBLE_EQ(axis.top, c.top) << c.highest;
        EXPECT_DOUBLE_EQ(axis.step, c.step) << c.highest;
    }
}

}  // namespace
