/*
 * Tests loading a log into the history arrays. They cover the records, the header's model, key
 * lookup, both decimal separators, the residual rule, bad values that stop the load at their line,
 * files that cannot be opened, the dialog's start folder, line length and line count limits,
 * zero-filled ends, random bytes, and ParseLog run without a window. Loads go through the
 * fixture's Load or p->loader.LoadFile. The tests then check the arrays in S(), the scroll bar's
 * range, Timer3 and the message texts that boxes collects. Several tests rebuild Program, so each
 * case starts with fresh arrays and a bar spanning 1 to 100.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <random>

#include "history/log_loader.h"
#include "support/documents_folder.h"
#include "support/history_fixture.h"

using namespace std::string_literals;

namespace {

// Turns every decimal comma into a point, giving the same log with the other separator.
std::string Point(std::string text) {
    for (char& c : text) {
        if (c == ',')
            c = '.';
    }
    return text;
}

}  // namespace

using LogLoaderTest = HistoryTest;

// Five data lines: with a final line feed the count is 7 (the header, five lines and an empty one)
// and the maximum is 5. Without it the count is 6 and the maximum 4, though record 5 is filled in
// both cases.
TEST_F(LogLoaderTest, WrittenLogGivesItsRecordsWithOrWithoutTheLastLineFeed) {
    struct Case {
        bool finalLineFeed;
        int count, maximum;
    } cases[] = {{true, 7, 5}, {false, 6, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finalLineFeed);
        LogSpec spec{"GS450h", 5, 3, ',', c.finalLineFeed};
        QString path = Write(GenerateLog(spec));
        p->loader.LoadFile(path);
        EXPECT_EQ(S().HistoryCount, c.count);
        EXPECT_EQ(Bar()->minimum(), 1);
        EXPECT_EQ(Bar()->maximum(), c.maximum);
        EXPECT_EQ(Bar()->value(), 1);
        EXPECT_TRUE(F().Timer3.isActive());
        EXPECT_EQ(F().StatusBar2->PanelText(0), "Discharging GS450h 2026.12.15 064419");
        EXPECT_EQ(F().StatusBar2->PanelText(1), "Загружен LOG-файл: " + path);
        EXPECT_EQ(S().HistoryCapacity[5], 40) << "the last line is parsed either way";
        EXPECT_TRUE(boxes.Texts().empty());
        F().Timer3.stop();
    }
}

TEST_F(LogLoaderTest, ValuesLoadWithEitherSeparatorInAnyLocale) {
    std::string comma = Log("Prius", {{15.02, 14.98}, {14.5, 14.25}});
    // Record 1's first voltage is reset at the end of each round, so the second round must write
    // 15.02 itself to pass.
    for (const std::string& log : {comma, Point(comma)}) {
        Load(log);
        ASSERT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0].toStdString();
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[1][1], 15.02f);
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[2][2], 14.25f);
        EXPECT_FLOAT_EQ(S().HistoryCurrent[2], 4.8f);
        EXPECT_FLOAT_EQ(S().HistoryTemperature[2][4], 25.5f);
        EXPECT_FLOAT_EQ(S().HistoryCapacity[2], 10);
        S().HistoryPairVoltage[1][1] = 0;
    }
}

TEST_F(LogLoaderTest, HeaderSetsModelPairsAndBoxes) {
    struct Case {
        const char* model;
        int pairs, sensors;
        const char* shownHeader;
    } cases[] = {
        {"Akva", 10, 4, "Discharging Aqua 2026.12.15 064419"},
        {"NX300h", 17, 7, "Discharging NX300h 2026.12.15 064419"},
        {"GS450h", 20, 5, "Discharging GS450h 2026.12.15 064419"},
        {"Prius", 14, 4, "Discharging Prius 2026.12.15 064419"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Load(GenerateLog({c.model, 3, 2, ','}));
        EXPECT_EQ(S().HistoryPairCount, c.pairs);
        EXPECT_EQ(S().HistorySensorCount, c.sensors);
        EXPECT_EQ(F().StatusBar2->PanelText(0), c.shownHeader);
        for (int k = 1; k <= MaxPairs; ++k) {
            EXPECT_EQ(Curve(k).Active(), k <= c.pairs) << k;
            // Boxes 1 to 10 are shown for every model, and boxes above 10 only up to the model's
            // pair count.
            EXPECT_EQ(Box(k)->isVisibleTo(F().ChartN[6]), k <= 10 || k <= c.pairs) << k;
        }
    }
}

TEST_F(LogLoaderTest, EverySensorOfA7SensorLogKeepsItsOwnValue) {
    // Record r gives sensor t the value r * 10 + t + 0.5. For example, record 2 sensor 7 holds
    // 27.5, so a sensor written into another's slot shows up.
    std::string log = "Discharging NX300h 2026.12.15 064419\r\n";
    for (int r = 1; r <= 2; ++r) {
        log += "Q=" + std::to_string(r * 10) + " I=5,0 ";
        for (int t = 1; t <= 7; ++t)
            log += "T" + std::to_string(t) + "=" + std::to_string(r * 10 + t) + ",5 ";
        log += "s=1 \r\n";
    }
    Load(log);
    for (int r = 1; r <= 2; ++r) {
        for (int t = 1; t <= 7; ++t)
            EXPECT_FLOAT_EQ(S().HistoryTemperature[r][t], r * 10 + t + 0.5f) << r << " " << t;
    }
}

TEST_F(LogLoaderTest, UncheckedPairStaysHiddenAndAShorterLogHidesTheRest) {
    Load(GenerateLog({"GS450h", 4, 3, ','}));
    float oldPair17 = S().HistoryPairVoltage[2][17];
    ASSERT_GT(oldPair17, 10);
    Click(5);
    ASSERT_FALSE(Curve(5).Active());
    // A log with fewer pairs is loaded after one with 20. Pair 5 stays unchecked, pairs 15 to 20
    // lose both curve and box, and values past the new pair count are not cleared.
    Load(GenerateLog({"Prius", 4, 3, ',', true, false, 6500, 7}));
    EXPECT_FALSE(Curve(5).Active()) << "the user's unchecked pair";
    for (int k : {1, 4, 6, 14})
        EXPECT_TRUE(Curve(k).Active()) << k;
    for (int k = 15; k <= 20; ++k) {
        EXPECT_FALSE(Curve(k).Active()) << k;
        EXPECT_FALSE(Box(k)->isVisibleTo(F().ChartN[6])) << k;
    }
    EXPECT_EQ(S().HistoryPairVoltage[2][17], oldPair17) << "old values stay in the arrays";
}

TEST_F(LogLoaderTest, BadValueEndsTheLoadAtItsLineAndKeepsWhatWasParsed) {
    struct Case {
        std::string secondLine;
        const char* quoted;
    } cases[] = {
        {"Q=12,5 I=4,8 V1=14,00 ", "«12,5» - это не целое число"},
        {"Q=20 I=4,8 V1=14,00 V2=1x3 ", "«1x3» - это не число"},
        {"Q=20 I=4,8 V1=14,00 V2=", "«» - это не число"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondLine);
        // A new Program per case, then a good load of three records at 15.5. That load sets the
        // panel, the maximum and record 3, which the bad load must leave as they are.
        p = std::make_unique<Program>(QStringList{}, Program::Options{false, logs->path()});
        Load(Log("Prius", Flat(3, 14, 15.5)));
        size_t before = boxes.Texts().size();
        QString panel = F().StatusBar2->PanelText(1);
        int maximum = Bar()->maximum();
        F().Timer3.stop();
        std::string log = "Discharging Prius 2026.12.15 064419\r\nQ=10 I=3,0 V1=13,00 \r\n" +
                          c.secondLine + "\r\nQ=30 I=3,0 V1=12,00 \r\n";
        QString path = Write(log, "bad.log");
        p->loader.LoadFile(path);
        ASSERT_EQ(boxes.Texts().size(), before + 1);
        QString message = boxes.Texts().back();
        EXPECT_TRUE(message.startsWith("Ошибка в строке 3 log-файла")) << message.toStdString();
        EXPECT_TRUE(message.contains(LocalQ(c.quoted))) << message.toStdString();
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[1][1], 13.0f) << "earlier lines keep theirs";
        EXPECT_FLOAT_EQ(S().HistoryCurrent[1], 3.0f);
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[3][1], 15.5f) << "later lines are not read";
        EXPECT_EQ(F().StatusBar2->PanelText(1), panel);
        EXPECT_EQ(Bar()->maximum(), maximum);
        EXPECT_FALSE(F().Timer3.isActive());
    }
}

// A key is found wherever it first occurs in the line, and only as itself.
TEST_F(LogLoaderTest, KeysAreFoundByTheirFirstOccurrence) {
    // A key counts only where it is followed by '=': V1= is found inside aV1=, but not in V12= or
    // V01=. T1= is not found in T10=, and Q= is found in xQ=. When a key occurs twice, as in the
    // fourth line, its first value wins.
    struct Case {
        std::string line;
        float q, v1, v12, t1;
    } cases[] = {
        {"Q=10 V12=13,5 V1=14,0 T1=20,0 ", 10, 14, 13.5f, 20},
        {"xQ=20 aV1=12,5 bT1=21,5 V12=1 ", 20, 12.5f, 1, 21.5f},
        {"V01=9 V1=11 T10=5 T1=6 Q=30 ", 30, 11, 0, 6},
        {"V1=1 V1=2 Q=4 Q=5 T1=7 T1=8 ", 4, 1, 0, 7},
        {"T1=3 V12=4 V1=5 Q=6 ", 6, 5, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Cleared before each case, so a line without V12, such as the third, reads 0 and not the
        // value an earlier case left.
        S().HistoryPairVoltage[1][12] = 0;
        Load("Discharging GS450h 2026.12.15 064419\r\n" + c.line + "\r\n");
        ASSERT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0].toStdString();
        EXPECT_FLOAT_EQ(S().HistoryCapacity[1], c.q);
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[1][1], c.v1);
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[1][12], c.v12);
        EXPECT_FLOAT_EQ(S().HistoryTemperature[1][1], c.t1);
    }
}

TEST_F(LogLoaderTest, EmptyResidualVoltageEndsTheLoadAtTheFirstPairVoltage) {
    F().Edit[29]->setText("");
    Load(Log("Prius", {{14.25, 14.5}, {14.0, 14.0}}));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(
        "Ошибка в строке 2 log-файла: напряжение для расчёта остаточной ёмкости «»"));
    EXPECT_FLOAT_EQ(S().HistoryCapacity[1], 0);
    EXPECT_FLOAT_EQ(S().HistoryPairVoltage[1][1], 14.25f) << "stored before the rule is applied";
    EXPECT_FLOAT_EQ(S().HistoryPairVoltage[1][2], 0);
    EXPECT_FALSE(F().Timer3.isActive());

    // Without a pair voltage to follow, the field is never read: a header alone is a log
    // without measurements, whatever the field holds.
    Load("Discharging Prius 2026.12.15 064419\r\n");
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_TRUE(boxes.Texts()[1].startsWith("В log-файле нет ни одного измерения"))
        << boxes.Texts()[1].toStdString();
}

// The residual of a pair follows the voltages a line holds: a line that leaves a pair out
// leaves that pair's record as it was, and never works one out from an earlier load's
// voltage.
TEST_F(LogLoaderTest, ResidualRuleFollowsOnlyTheVoltagesALineHolds) {
    // Each line has Q=10 in record 2, so both pairs' residual there is 10.
    Load(Log("Prius", {{14.0, 14.0}, {14.0, 14.0}}));
    ASSERT_FLOAT_EQ(S().HistoryPairResidual[2][1], 10);
    // Record 2 holds no V1, so its earlier 14.0 stays and its residual stays 10. Pair 1 at 12,00
    // in record 1 gets 0, and pair 2 at 14,00 in record 2 gets the line's Q of 200.
    Load(
        "Discharging Prius 2026.12.15 064419\r\n"
        "Q=100 I=4,8 V1=12,00 V2=14,00 \r\n"
        "Q=200 I=4,8 V2=14,00 \r\n");
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FLOAT_EQ(S().HistoryPairVoltage[2][1], 14.0f) << "the earlier load's voltage stays";
    EXPECT_FLOAT_EQ(S().HistoryPairResidual[2][1], 10) << "not 200 from that old voltage";
    EXPECT_FLOAT_EQ(S().HistoryPairResidual[1][1], 0);
    EXPECT_FLOAT_EQ(S().HistoryPairResidual[2][2], 200);
}

TEST_F(LogLoaderTest, FileThatCannotBeOpenedChangesNothingButTheStatus) {
    Load(Log("Prius", Flat(2, 14, 15.5)));
    QString panel = F().StatusBar2->PanelText(1);
    // A missing file and a folder both fail to open. The message goes to StatusBar1's panel 3, and
    // the earlier log's panel, range and values stay.
    for (QString path : {QDir(logs->path()).filePath("missing.log"), logs->path()}) {
        p->loader.LoadFile(path);
        EXPECT_EQ(F().StatusBar1->PanelText(3), "Не могу открыть файл: " + path);
        EXPECT_EQ(F().StatusBar2->PanelText(1), panel);
        EXPECT_EQ(Bar()->maximum(), 2);
        EXPECT_FLOAT_EQ(S().HistoryPairVoltage[2][14], 15.5f);
    }
    QString locked = Write("Discharging Prius\r\n", "locked.log");
    // The file is made write-only. The check runs only when opening it really fails, because a
    // root user can still read it.
    QFile(locked).setPermissions(QFileDevice::WriteOwner);
    if (!QFile(locked).open(QIODevice::ReadOnly)) {  // root reads it all the same
        p->loader.LoadFile(locked);
        EXPECT_EQ(F().StatusBar1->PanelText(3), "Не могу открыть файл: " + locked);
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(LogLoaderTest, DialogOpensInTheLogFolderWithNoFileChosenEveryTime) {
    QString path = Write(GenerateLog({"Akva", 3, 2, ','}));
    QFileDialog* dialog = F().OpenDialog1;
    // The name is set, not typed: the completer's list, filled from a thread of the
    // dialog's own, would take the Enter whenever it comes up first.
    QTimer::singleShot(50, [&] {
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    });
    // A dialog still open by then has failed the test; it must not hang the suite.
    QTimer::singleShot(10000, dialog, &QDialog::reject);
    F().BitBtn1->click();
    // Three data lines give five records: the header, the three lines and the empty line after
    // them.
    ASSERT_EQ(S().HistoryCount, 5);
    F().Timer3.stop();

    // Zeroing the count means that any load in the second round shows up as a nonzero count.
    S().HistoryCount = 0;
    QString directory, name = "unset";
    bool openAfterEnter = false;
    QTimer::singleShot(50, [&] {
        directory = dialog->directory().absolutePath();
        if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name = edit->text();
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
        openAfterEnter = dialog->isVisible();
        dialog->reject();
    });
    F().BitBtn1->click();
    EXPECT_EQ(directory, QDir(logs->path()).absolutePath());
    EXPECT_EQ(name.toStdString(), "");
    EXPECT_TRUE(openAfterEnter) << "Enter alone chose the earlier file again";
    EXPECT_EQ(S().HistoryCount, 0) << "cancelled: nothing loaded";
    EXPECT_FALSE(F().Timer3.isActive());
}

// Before the first cycle an installed program's logs' folder is not there yet: the dialog
// makes it and starts in it, or starts in the documents folder when it cannot be made,
// never in the folder the program was started from.
TEST_F(LogLoaderTest, DialogMakesTheLogFolderOrStartsInTheDocuments) {
    QTemporaryDir documents;
    // Sends the documents folder to a temporary one. The second case's folder lies under a plain
    // file, so it cannot be made.
    DocumentsFolderAt documentsAt(documents.path());
    QString plain = Write("", "plain");
    struct Case {
        QString logFolder, opened;
    } cases[] = {
        {QDir(logs->path()).filePath("Документы/Vandrel"),
         QDir(logs->path()).filePath("Документы/Vandrel")},
        {plain + "/Vandrel", documents.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logFolder.toStdString());
        p = std::make_unique<Program>(QStringList{}, Program::Options{false, c.logFolder});
        QString directory;
        QTimer::singleShot(50, [&] {
            directory = F().OpenDialog1->directory().absolutePath();
            F().OpenDialog1->reject();
        });
        F().BitBtn1->click();
        EXPECT_EQ(directory, QDir(c.opened).absolutePath());
        EXPECT_TRUE(QFileInfo(c.opened).isDir());
    }
}

// Files beyond the store or holding no measurement, and files that are not logs at all.
TEST_F(LogLoaderTest, OddFilesEndWithAMessageAndNeverOverrunTheStore) {
    // "Q=10 V1=14,50 " is 14 characters, and 304 x's bring the line to 318. One more x makes
    // line319.
    std::string line318 = "Q=10 V1=14,50 " + std::string(318 - 14, 'x');
    std::string line319 = line318 + "x";
    std::string header = "Discharging Prius 2026.12.15 064419\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;  // empty when the load goes through
        int records;          // the scroll maximum after it; 100 when untouched
        bool loadedPanel;     // panel 1 names the file
    } cases[] = {
        {"318 characters", header + line318 + "\nQ=20 \n", "", 2, true},
        {"319 characters", header + "Q=10 \n" + line319 + "\nQ=30 \n",
         "Строка 3 log-файла длиннее 318 символов", 100, false},
        {"319 at the end", header + "Q=10 \n" + line319, "Строка 3 log-файла длиннее 318 символов",
         100, false},
        {"header only", header, "В log-файле нет ни одного измерения", 100, true},
        {"empty", "", "В log-файле нет ни одного измерения", 100, true},
        {"CR line ends", "Discharging Prius\rQ=10 \rQ=20 \r", "В log-файле нет ни одного измерения",
         100, true},
        {"CR line ends, long", header + std::string(20, 'Q').append(400, '\r'),
         "Строка 2 log-файла длиннее 318 символов", 100, false},
        {"NUL bytes", header + "Q=1\0 V1=14,00 \r\nQ=20 \r\n"s,
         "Ошибка в строке 2 log-файла: «1 » - это не целое число", 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p = std::make_unique<Program>(QStringList{}, Program::Options{false, logs->path()});
        QString path = Write(c.bytes, "odd.log");
        p->loader.LoadFile(path);
        std::vector<QString> texts = boxes.Texts();
        // A load that goes through may leave no message or an empty one, and playback starts.
        if (*c.message) {
            ASSERT_FALSE(texts.empty());
            EXPECT_TRUE(texts.back().contains(c.message)) << texts.back().toStdString();
            EXPECT_FALSE(F().Timer3.isActive());
        } else {
            EXPECT_TRUE(texts.empty() || texts.back().isEmpty());
            EXPECT_TRUE(F().Timer3.isActive());
        }
        EXPECT_EQ(Bar()->maximum(), c.records);
        EXPECT_EQ(F().StatusBar2->PanelText(1).contains(path), c.loadedPanel);
    }
}

// A power cut leaves allocated blocks that never got their data: the log ends in zero
// bytes, after its last whole line or within the line being written. What precedes the
// torn line loads, and the user is told the end was damaged.
TEST_F(LogLoaderTest, ZerosAfterAPowerCutLoadWhatPrecedesThemAndSaySo) {
    std::string whole = GenerateLog({"Prius", 5, 2, ','});
    std::string torn = whole + "Q=60 I=4,8 V1=14,1";
    for (const std::string& log : {whole, torn}) {
        SCOPED_TRACE(log.size());
        p = std::make_unique<Program>(QStringList{}, Program::Options{false, logs->path()});
        size_t before = boxes.Texts().size();
        Load(log + std::string(3000, '\0'));
        EXPECT_EQ(S().HistoryCount, 7)
            << "the header, five data lines and the empty line after them";
        EXPECT_EQ(Bar()->maximum(), 5);
        EXPECT_TRUE(F().Timer3.isActive());
        ASSERT_EQ(boxes.Texts().size(), before + 1);
        EXPECT_EQ(boxes.Texts().back(),
                  "Конец log-файла повреждён: со строки 7 - нулевые байты "
                  "(запись оборвалась), загружено то, что до неё");
        F().Timer3.stop();
    }
}

TEST_F(LogLoaderTest, RandomBytesLoadOrAreRefusedWithAMessage) {
    // The fixed seed makes every run produce the same bytes. Even rounds use only 7-bit bytes, odd
    // rounds any byte, and the last two rounds start with a header line.
    std::mt19937 random(5);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::string bytes(20000 * (round + 1), '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() % (round % 2 ? 256 : 128));
        if (round >= 4)
            bytes = "Charging GS450h\n" + bytes;
        size_t before = boxes.Texts().size();
        Load(bytes);
        bool refused = boxes.Texts().size() > before;
        // Each round either ends with a new message or loads with the maximum two below the count.
        // In no round does the count pass HistoryRecords.
        EXPECT_TRUE(refused || Bar()->maximum() == S().HistoryCount - 2);
        EXPECT_LE(S().HistoryCount, HistoryRecords);
        F().Timer3.stop();
    }
}

TEST_F(LogLoaderTest, LongFileLoadsItsFirst10000LinesAndSaysSo) {
    // Taking the header and the empty line into account, 9998 data lines fill exactly 10000 lines.
    // A 9999th line reaches record 9999 and holds Q = 99980. Past that, the final line feed is
    // dropped quietly, while a 10000th data line is left unread and reported.
    struct Case {
        int dataLines;
        bool finalLineFeed;
        int maximum;
        bool told;
        float lastRecord;
    } cases[] = {{9998, true, 9998, false, 0},
                 {9999, true, 9999, false, 99980},
                 {9999, false, 9999, false, 99980},
                 {10000, false, 9999, true, 99980}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataLines) + (c.finalLineFeed ? " with" : " without") +
                     " a final line feed");
        p = std::make_unique<Program>(QStringList{}, Program::Options{false, logs->path()});
        size_t before = boxes.Texts().size();
        Load(GenerateLog({"Akva", c.dataLines, 2, ',', c.finalLineFeed}));
        EXPECT_EQ(S().HistoryCount, std::min(c.dataLines + 2, 10000));
        EXPECT_EQ(Bar()->maximum(), c.maximum);
        EXPECT_TRUE(F().Timer3.isActive());
        ASSERT_EQ(boxes.Texts().size(), before + (c.told ? 1 : 0));
        if (c.told) {
            EXPECT_EQ(boxes.Texts().back(),
                      "В log-файле больше 10000 строк: загружены первые "
                      "10000, остальные не прочитаны");
        }
        // The generated capacity of record r is (r - 1) * 10, so record 9999 holds 99980. With
        // 9998 data lines no line reaches that record, and it stays 0.
        EXPECT_FLOAT_EQ(S().HistoryCapacity[9999], c.lastRecord) << "the last line that fits";
        // With the bar at its maximum, curve 1 has one point per record up to it.
        Bar()->setValue(Bar()->maximum());
        EXPECT_EQ(F().ChartN[6]->SeriesAt(0).Points().size(), size_t(c.maximum))
            << "the curves reach the last record shown";
    }
}

// The parse works on any device, without a window: what a fuzzer or a tool would call.
TEST(LogParse, ParsesABufferWithoutAWindow) {
    // ParseLog needs only a state with a line store of HistoryRecords lines, a buffer and the pair
    // flags. No Program or form is involved.
    RuntimeState s;
    s.LogLineStore.reset(new LogLine[HistoryRecords]);
    QByteArray bytes = QByteArray::fromStdString(GenerateLog({"Camry", 3, 2, '.', true}));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    HistoryPairs pairs;
    // Every pair is checked, so the shown flags depend only on the header's model.
    pairs.checked = AllPairsSet();
    LogParseResult result = ParseLog(buffer, s, "13", pairs);
    EXPECT_EQ(result.outcome, LogParseResult::Outcome::Read);
    EXPECT_EQ(s.HistoryCount, 5);
    EXPECT_EQ(s.HistoryPairCount, 17);
    // This model has 17 pairs: pair 17 is shown and pair 18 is not.
    EXPECT_EQ(pairs.shown[17], true);
    EXPECT_EQ(pairs.shown[18], false);
    EXPECT_GT(s.HistoryPairVoltage[3][17], 10);
}
