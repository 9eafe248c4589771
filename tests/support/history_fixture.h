#pragma once

#include <QDir>
#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include "log_generator.h"
#include "support/helpers.h"
#include "support/program_fixture.h"

// A program with its timers stopped and a folder for log files to load.
class HistoryTest : public ProgramTest {
  protected:
    QString Write(const std::string& bytes, const QString& name = "test.log") {
        QString path = QDir(logs->path()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }
    void Load(const std::string& bytes) { p->loader.LoadFile(Write(bytes)); }

    // A header and one data line per entry of `pairVolts` (pair voltages 1..n), 10 mAh
    // apart, every sensor at 25,5 and the current at 4,8; "," as written in a Russian locale.
    static std::string Log(const std::string& model,
                           const std::vector<std::vector<double>>& pairVolts, int sensors = 4) {
        std::string log = "Discharging " + model + " 2026.12.15 064419\r\n";
        for (size_t r = 0; r < pairVolts.size(); ++r) {
            std::string line = "Q=" + std::to_string(r * 10) + " I=4,8 ACC=12,61 ";
            for (size_t k = 0; k < pairVolts[r].size(); ++k)
                line += "V" + std::to_string(k + 1) + "=" + Comma(pairVolts[r][k]) + " ";
            for (int t = 1; t <= sensors; ++t)
                line += "T" + std::to_string(t) + "=25,5 ";
            log += line + "s=" + std::to_string(r * 7) + " \r\n";
        }
        return log;
    }
    static std::string Comma(double v) {
        std::string text = Dot(v);
        std::replace(text.begin(), text.end(), '.', ',');
        return text;
    }
    // Every record alike: `pairs` pairs at `volts`.
    static std::vector<std::vector<double>> Flat(int records, int pairs, double volts) {
        return std::vector<std::vector<double>>(records, std::vector<double>(pairs, volts));
    }

    RuntimeState& S() { return p->state; }
    TForm1& F() { return p->form; }
    QScrollBar* Bar() { return p->form.ScrollBar[2]; }
    const chart::Series& Curve(int pair) { return p->form.ChartN[6]->SeriesAt(pair - 1); }
    QCheckBox* Box(int pair) { return p->form.CheckBox[TForm1::HistoryBoxOfPair(pair)]; }
    // Unchecks or checks a pair's box as a click does.
    void Click(int pair) { Box(pair)->click(); }
};
