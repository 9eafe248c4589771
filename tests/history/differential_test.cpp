// The pure readers against the window: on the seed corpus, the log reader and the history
// page hold the same records and say the same, and the device line reader and the live
// page take the same values.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "formats/cycle_log_format.h"
#include "formats/device_line.h"
#include "support/history_fixture.h"

namespace {

// Reads every file in fuzz/corpus/<target> under the source folder, in name order, and drops each
// file's first skip bytes; the test fails if a file cannot be opened or the folder holds none.
std::vector<std::string> Corpus(const QString& target, int skip) {
    std::vector<std::string> inputs;
    QDir dir(QString(VANDREL_SOURCE_DIR) + "/fuzz/corpus/" + target);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        inputs.push_back(file.readAll().mid(skip).toStdString());
    }
    EXPECT_FALSE(inputs.empty()) << target.toStdString();
    return inputs;
}

// Only values the pure reader produced are compared; a field it left empty is not checked against
// the window's state.
void SameFloat(const std::optional<float>& parsed, float shown, const char* what, int at) {
    if (parsed) {
        EXPECT_EQ(*parsed, shown) << what << " " << at;
    }
}

}  // namespace

using DifferentialTest = HistoryTest;

TEST_F(DifferentialTest, LogReaderAndHistoryPageAgreeOnTheCorpus) {
    // The cycle log's seeds begin with the target's option byte.
    std::vector<std::string> logs = Corpus("cycle_log", 1);
    // Two logs from GenerateLog, one with ',' and one with '.' as separator, are read along with
    // the seeds.
    for (char separator : {',', '.'})
        logs.push_back(GenerateLog({"NX300h", 30, 5, separator}));
    for (const std::string& log : logs) {
        SCOPED_TRACE(log.substr(0, 40));
        // A fresh Program for each log, so the history state of the previous log cannot leak into
        // this comparison.
        p = std::make_unique<Program>(QStringList{}, Program::Options{false, this->logs->path()});
        // The options are built from the page's counts before Load, so both readers start from the
        // same settings.
        formats::LogOptions options{false, S().HistoryPairCount, S().HistorySensorCount};
        const size_t before = boxes.Texts().size();
        Load(log);
        F().Timer3.stop();
        formats::LogParse parse = formats::ParseCycleLog(log, options);
        const bool failed = parse.outcome != formats::LogParse::Outcome::Read;
        // On BadValue the last parsed record is the one the bad value stopped, and the page does
        // not count it: for example, 12 parsed records mean HistoryCount must be 11.
        const int whole = static_cast<int>(parse.records.size()) -
                          (parse.outcome == formats::LogParse::Outcome::BadValue ? 1 : 0);
        ASSERT_EQ(S().HistoryCount, whole);
        for (int r = 0; r < whole; ++r) {
            const formats::LogRecord& record = parse.records[r];
            SameFloat(record.capacity, S().HistoryCapacity[r], "Q", r);
            SameFloat(record.current, S().HistoryCurrent[r], "I", r);
            for (int k = 1; k <= formats::LogMaxPairs; ++k)
                SameFloat(record.pairVoltage[k], S().HistoryPairVoltage[r][k], "V", r);
            for (int t = 1; t <= formats::LogMaxSensors; ++t)
                SameFloat(record.temperature[t], S().HistoryTemperature[r][t], "T", r);
        }
        EXPECT_EQ(S().HistoryPairCount, parse.pairs);
        if (parse.header) {
            EXPECT_EQ(F().StatusBar2->PanelText(0).toStdString(), *parse.header);
        }
        const std::vector<QString> texts = boxes.Texts();
        // A failed read must add exactly one message box, carrying the reader's message. A
        // successful read with a warning must show a box ending in that warning.
        if (failed) {
            ASSERT_EQ(texts.size(), before + 1);
            EXPECT_EQ(texts.back(), parse.message);
        } else if (!parse.warning.isEmpty()) {
            ASSERT_GT(texts.size(), before);
            EXPECT_TRUE(texts.back().endsWith(parse.warning));
        }
    }
}

TEST_F(DifferentialTest, DeviceLineReaderAndLivePageAgree) {
    std::vector<std::string> lines;
    for (const std::string& input : Corpus("receive", 0)) {
        // Splits each seed at LF after its first line. The text between one LF and the next, or up
        // to the end, is one line, and the loop stops when an LF is the seed's last byte.
        size_t start = input.find('\n');  // the first line holds the target's own bytes
        for (size_t at = start; at != std::string::npos && at + 1 < input.size();) {
            size_t end = input.find('\n', at + 1);
            lines.push_back(input.substr(at + 1, end == std::string::npos ? end : end - at - 1));
            at = end;
        }
    }
    // Two built lines are added: a Prius measurement whose 8 characters after "Prius " become
    // V1=13.50, and an INA226 line. They make sure both kinds are met.
    lines.push_back(Measurement("Prius", 14, 4, 15.0).replace(6, 8, "V1=13.50") + "\r");
    lines.push_back("INA226 U_1=201.45,I_1=4.837,\r");
    int measured = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        formats::DeviceLine parsed = formats::ParseDeviceLine(line);
        RuntimeState& s = p->state;
        // The line handler reads the line as it stands in the line buffer.
        s.LineBuffer = line;
        // HandleLine runs on every line, invalid ones included, before those are skipped.
        const bool handled = p->device.HandleLine();
        if (!parsed.valid)
            continue;
        if (parsed.kind == formats::DeviceLine::Kind::Identification) {
            if (!handled)
                continue;  // the layout's own fields ended it; not the line's values
            ++measured;
            EXPECT_EQ(s.EcuModel, parsed.model->code);
            for (int k = 1; k <= formats::DeviceMaxPairs; ++k)
                SameFloat(parsed.pairVoltage[k], s.PairVoltage[k], "V", k);
            for (int t = 1; t <= formats::DeviceMaxSensors; ++t)
                SameFloat(parsed.temperature[t], s.SensorTemperature[t], "T", t);
            SameFloat(parsed.acc, s.AccVoltage, "ACC", 0);
        } else if (parsed.kind == formats::DeviceLine::Kind::MeasuringChip) {
            SameFloat(parsed.internalVoltage, s.InternalVoltage, "U_1", 0);
            SameFloat(parsed.internalCurrent, s.InternalCurrent, "I_1", 0);
        }
    }
    // More than ten identification lines must have been compared, so the check cannot pass on a
    // corpus where nearly every line was skipped.
    EXPECT_GT(measured, 10);
}
