#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

#include "app/program.h"
#include "app/user_settings.h"
#include "point_text.h"
#include "support/helpers.h"
#include "support/message_catcher.h"

// A program with its timers stopped and no port behind it; lines are fed as the receive
// thread would hand them over.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every case starts as on a machine where the program never ran.
        UserSettings().clear();
        logs = std::make_unique<QTemporaryDir>();
        p = std::make_unique<Program>(
            QStringList{"/nonexistent/ttyVANDREL"},
            Program::Options{false, logs->path(), SteppingClock(), edition});
    }

    void Feed(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 255) {
            std::string part = bytes.substr(at, 255);
            p->link.HandOverBatch(std::vector<uint8_t>(part.begin(), part.end()));
        }
    }
    // One device line, CR LF added.
    void Line(const std::string& text) { Feed(text + "\r\n"); }

    // A measurement line of `model` with every pair at `volts` and every sensor at 25.
    static std::string Measurement(const std::string& model, int pairs, int sensors, double volts,
                                   const std::string& tail = "ACC=12.60,I=0.00,") {
        std::string line = model + " ";
        for (int k = 1; k <= pairs; ++k)
            line += "V" + std::to_string(k) + "=" + Dot(volts) + ",";
        for (int t = 1; t <= sensors; ++t)
            line += "T" + std::to_string(t) + "=25.0,";
        return line + tail;
    }
    static std::string Dot(double v) { return PointFixed(v, 2); }

    // Pretends a port is open, so the start guard and the tick's open branch apply.
    void PretendPortOpen() { p->state.PortHandle = 42; }

    QString Caption(int button) const { return p->form.Button[button]->text(); }
    std::vector<QString> BarLabels(Chart* chart) const {
        std::vector<QString> labels;
        for (const auto& point : chart->SeriesAt(0).Points())
            labels.push_back(point.label);
        return labels;
    }

    // The edition the program runs in; a suite may set it before SetUp.
    Edition edition = Edition::Current;
    // Any message box a test brings up is closed, and its text kept.
    MessageCatcher boxes;
    std::unique_ptr<QTemporaryDir> logs;
    std::unique_ptr<Program> p;
};
