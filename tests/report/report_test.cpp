#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "history/residual_view.h"
#include "log_generator.h"
#include "report/report_files.h"
#include "report/report_pdf.h"
#include "support/helpers.h"
#include "support/report_fixture.h"

using namespace report;

namespace {

class ReportTest : public ::testing::Test {
  protected:
    QString Log(const std::string& bytes, const QString& name = "DC 2026.12.15 064419.log") {
        return WriteFile(dir.filePath(name), bytes);
    }
    LoadedLog Load(const std::string& bytes, double u = 13) { return LoadLog(Log(bytes), u); }

    QTemporaryDir dir;
};

// The step from 5 to 10 A between the second and third records: 0,30 V on most pairs
// (60 mΩ), 0,50 V on pair 2 (100 mΩ). Pair 2 also falls to U first.
std::vector<HandRecord> StepInTheMiddle(double firstAmps = 5, double laterAmps = 10) {
    return {{0, firstAmps, 14.00, {14.00, 14.00}},
            {10, firstAmps, 13.95, {13.90, 13.80}},
            {20, laterAmps, 13.65, {13.60, 13.30}},
            {30, laterAmps, 13.60, {13.50, 12.90}}};
}

struct PairExpect {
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
         {{1, 30, false, 60}, {2, 20, true, 100}, {3, 30, false, 60}},
         1,
         {2}},
        {"no step: no resistance, the capacity still decides",
         HandLog(DischargeAkva, StepInTheMiddle(4.8, 4.8)),
         {{1, 30, false, {}}, {2, 20, true, {}}},
         0,
         {2}},
        {"U crossed, crossed back, never reached, met exactly",
         HandLog(DischargeAkva, {{0, 4.8, 14.0, {14.0, 12.5, 14.0, 13.5}},
                                 {10, 4.8, 13.9, {12.9, 12.4, 14.0, 13.2}},
                                 {20, 4.8, 13.8, {13.2, 12.3, 14.0, 13.0}},
                                 {30, 4.8, 13.7, {12.8, 12.2, 14.0, 13.0}}}),
         {{1, 20, true, {}}, {2, 0, true, {}}, {3, 30, false, {}}, {4, 10, true, {}}},
         0,
         {1, 2, 4}},
        {"a charge: no capacity to U, the resistance alone decides",
         HandLog(ChargeAkva,
                 {{0, 0.0, 13.00, {13.00}}, {10, 2.5, 13.20, {13.50}}, {20, 2.5, 13.25, {13.60}}}),
         {{1, {}, true, 200}, {2, {}, true, 80}},
         1,
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedLog log = Load(c.log);
        ASSERT_EQ(log.error, "");
        PackFigures pack = ComputeFigures(log, {});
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
        EXPECT_EQ(pack.liveSteps, 0);
        EXPECT_EQ(pack.toReplace, c.toReplace);
    }
}

TEST_F(ReportTest, CapacityIsTheHistoryPagesResidualAtTheLastRecord) {
    LoadedLog log = Load(HandLog(DischargeAkva, {{0, 4.8, 14.0, {14.0, 12.5, 13.5}},
                                                 {10, 4.8, 13.1, {12.9, 13.4, 13.2}},
                                                 {20, 4.8, 12.9, {13.2, 12.3, 13.0}},
                                                 {30, 4.8, 12.8, {12.8, 13.1, 13.0}}}));
    ASSERT_EQ(log.error, "");
    const int last = log.records.back();
    for (double u : {12.0, 13.0, 13.15, 14.5}) {
        SCOPED_TRACE(u);
        RecomputeResiduals(*log.history, last, static_cast<float>(u));
        PackFigures pack = ComputeFigures(log, {u, 85, 1.5});
        for (int k = 1; k <= 10; ++k)
            EXPECT_EQ(*pack.pairs[k - 1].capacity, log.history->HistoryPairResidual[last][k]) << k;
    }
}

TEST_F(ReportTest, PackSummaryRankAndThresholds) {
    LoadedLog log = Load(HandLog(DischargeAkva, StepInTheMiddle()));
    PackFigures pack = ComputeFigures(log, {});
    EXPECT_EQ(log.model, "Aqua");
    EXPECT_EQ(log.kind, CycleKind::Discharge);
    EXPECT_EQ(log.start, QDateTime(QDate(2026, 12, 15), QTime(6, 44, 19)));
    EXPECT_EQ(pack.lastCapacity, 30);
    EXPECT_NEAR(pack.hours, 10.0 / 1000 / 5 + 20.0 / 1000 / 10, 1e-9);
    EXPECT_NEAR(*pack.highestTemperature, 25.5 + 4, 1e-4);
    EXPECT_EQ(*pack.medianCapacity, 30);
    EXPECT_NEAR(*pack.medianResistance, 60, 0.01);
    EXPECT_EQ(pack.byCapacity.front(), 1) << "ties keep the pair order";
    EXPECT_EQ(pack.byCapacity.back(), 2);
    EXPECT_EQ(pack.pairs[1].rank, 10);
    EXPECT_NEAR(*pack.pairs[1].sharePercent, 200.0 / 3, 1e-6);

    struct Case {
        double share, factor;
        std::vector<int> toReplace;
    } cases[] = {{85, 1.5, {2}}, {60, 1.5, {2}}, {60, 1.7, {}}, {70, 1.7, {2}}, {50, 2, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(ComputeFigures(log, {13, c.share, c.factor}).toReplace, c.toReplace);
    }
}

TEST_F(ReportTest, LiveStepsBesideTheLogJoinTheLogsSteps) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    WriteFile(SiblingPath(path, ".ir"), ResistanceLine(1, 70) + ResistanceLine(2, 110.5) +
                                            "3=80.0\r\n" + "21=5\r\n" + "garbled\r\n");
    EXPECT_EQ(ResistanceLine(2, 110.5), Local("2=110,5\r\n")) << "the locale's separator";
    LoadedLog log = LoadLog(path, 13);
    ASSERT_EQ(log.error, "");
    PackFigures pack = ComputeFigures(log, {});
    EXPECT_EQ(pack.liveSteps, 1);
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
    LoadedLog missing = LoadLog(dir.filePath("none.log"), 13);
    EXPECT_TRUE(missing.error.startsWith("Не могу открыть файл: " + dir.filePath("none.log")))
        << missing.error.toStdString();
    EXPECT_TRUE(LoadLog(dir.path(), 13).error.startsWith("Не могу открыть файл"));
}

TEST_F(ReportTest, LongJournalKeepsItsEndAndCountsAllEvents) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    std::string events;
    for (int i = 1; i <= 12000; ++i)
        events += "2026.12.15 06:44:19 Q=" + std::to_string(i) + " Связь потеряна\r\n";
    WriteFile(SiblingPath(path, ".events"), events);
    LoadedLog log = LoadLog(path, 13);
    ASSERT_EQ(log.error, "");
    EXPECT_EQ(log.eventTotal, 12000);
    ASSERT_EQ(log.events.size(), KeptEventLines);
    EXPECT_EQ(log.events.last(), "2026.12.15 06:44:19 Q=12000 Связь потеряна");
}

TEST_F(ReportTest, TenThousandRecordsOfTwentyPairs) {
    LogSpec spec{"GS450h", 10500, 5, numtext::DecimalSeparator()};
    LoadedLog log = Load(GenerateLog(spec));
    ASSERT_EQ(log.error, "");
    EXPECT_EQ(log.pairCount, 20);
    EXPECT_EQ(log.records.size(), 9999u) << "the header and 9 999 data lines fill the store";
    EXPECT_EQ(log.records.back(), 9999);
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
        ASSERT_EQ(row.size(), 10);
        EXPECT_EQ(row[0].toInt(), p.pair);
        EXPECT_EQ(Cell(row[1]), p.capacity);
        EXPECT_NEAR(*Cell(row[3]), *p.sharePercent, HalfOfOneDecimal);
        EXPECT_NEAR(*Cell(row[4]), *p.resistance, HalfOfOneDecimal);
        EXPECT_NEAR(*Cell(row[5]), p.startVoltage, HalfOfTwoDecimals);
        EXPECT_NEAR(*Cell(row[6]), p.lowestVoltage, HalfOfTwoDecimals);
        EXPECT_NEAR(*Cell(row[7]), p.endVoltage, HalfOfTwoDecimals);
        EXPECT_EQ(row[8].toInt(), p.rank);
        EXPECT_EQ(row[9], p.replace ? "заменить" : "норма");
    }
}

TEST_F(ReportTest, PdfHoldsTheTableAsTextInEmbeddedFontsWithTheLastEvents) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    std::string events;
    for (int i = 1; i <= 12; ++i) {
        events += "2026.12.15 06:" + std::to_string(10 + i) + ":00 Q=" + std::to_string(i * 10) +
                  " Событие номер " + std::to_string(i) + "\r\n";
    }
    WriteFile(SiblingPath(path, ".events"), events);
    LoadedLog log = LoadLog(path, 13);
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
    for (const QString& font : lines.mid(2)) {
        QStringList columns = font.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 5);
        EXPECT_EQ(columns[columns.size() - 5], "yes") << "embedded: " << font.toStdString();
    }
}

TEST_F(ReportTest, FilesAreNeverReplacedUnaskedNorLeftHalfWritten) {
    QString path = Log(HandLog(DischargeAkva, StepInTheMiddle()));
    LoadedLog log = LoadLog(path, 13);
    ReportRequest request{true, true, {}, false, {}};
    ASSERT_EQ(WriteReport(log, {}, request).error, "");
    QString pdf = SiblingPath(path, ".pdf");
    WriteFile(pdf, "the user's own file");
    ReportResult again = WriteReport(log, {}, request);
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
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "no PDF and no temporary file";
    request.folder = dir.filePath("new/deeper");
    EXPECT_EQ(WriteReport(log, {}, request).error, "") << "a folder given is made";
    EXPECT_TRUE(QFileInfo::exists(request.folder + "/DC 2026.12.15 064419.csv"));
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
