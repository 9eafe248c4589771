#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/program.h"
#include "support/helpers.h"
#include "support/sim_process.h"

// The lines of a text file, without their line ends.
inline std::vector<std::string> FileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::vector<std::string> lines;
    for (QByteArray line : f.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    }
    return lines;
}

// The program with real threads and timers, connected to a simulator of its own, with
// its cycle logs in a folder of its own.
struct SimBench {
    QTemporaryDir logs;
    SimProcess sim;
    Program program;

    explicit SimBench(const std::vector<std::string>& simArguments = {},
                      Edition edition = Edition::Current)
        : sim(simArguments),
          program({QString::fromStdString(sim.Port())},
                  Program::Options{.logFolder = logs.path(), .edition = edition}) {}

    // Connected, and the pack identified twice: a cycle may start.
    bool Ready() {
        const RuntimeState& s = program.state;
        return WaitUntil(
            [&] {
                return s.PortHandle > 0 && s.EcuModel != 0 && s.PreviousEcuModel == s.EcuModel &&
                       program.form.Button[2]->isEnabled();
            },
            12000);
    }
    QString Caption(int n) const { return program.form.Button[n]->text(); }
    QString Message() const { return program.form.Label[16]->text(); }
    std::vector<std::string> LogLines() const {
        return FileLines(QString::fromStdString(program.state.LogFileName));
    }
    // Commands the simulator received starting with `prefix`, after `sinceMs` of its clock.
    std::vector<std::pair<long, std::string>> Commands(const std::string& prefix,
                                                       long sinceMs = 0) const {
        std::vector<std::pair<long, std::string>> later;
        for (auto& c : sim.ReceivedStartingWith(prefix)) {
            if (c.first >= sinceMs)
                later.push_back(c);
        }
        return later;
    }
    long LastTime() const {
        auto all = sim.ReceivedStartingWith("");
        return all.empty() ? 0 : all.back().first;
    }
};
