#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "support/helpers.h"
#include "support/sim_bench.h"

// Entries of a folder of /proc/self: open descriptors, threads.
inline size_t Count(const char* folder) {
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

inline long ResidentKib() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Every line of a cycle log whole: the header, then data lines of "KEY=value " fields,
// each ended by CR LF.
inline void ExpectWholeLog(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray text = f.readAll();
    ASSERT_TRUE(text.endsWith("\r\n")) << "the file ends with a whole line";
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("Discharging ")) << lines[0].toStdString();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        EXPECT_TRUE(line.startsWith("Q=") && line.endsWith(" \r") && line.contains(" s=") &&
                    line.count("Q=") == 1 && line.size() < 300)
            << "line " << i << ": " << line.toStdString();
    }
}

// The program on a port path that stays the same while the simulator behind it is
// killed and started again: a cable pulled and plugged back.
struct PullBench {
    QTemporaryDir folder;
    QString link = folder.filePath("port");
    std::optional<SimProcess> sim;
    std::unique_ptr<Program> program;

    PullBench() {
        Plug();
        program = std::make_unique<Program>(QStringList{link},
                                            Program::Options{true, folder.filePath("logs")});
        QDir().mkpath(folder.filePath("logs"));
    }
    ~PullBench() {
        program.reset();
        sim.reset();
        QFile::remove(link);
    }
    // The simulator on the same port path, with the pack of `model`.
    void Plug(const std::string& model = "Prius") {
        sim.emplace(std::vector<std::string>{"--link", link.toStdString(), "--model", model});
    }
    void Pull() { sim->Kill(); }
    // Connected on a port other than `before` (the one in use when the cable was
    // pulled), and the pack identified twice on it.
    bool Ready(PortHandleType before = NullPortHandle, int timeoutMs = 12000) {
        const RuntimeState& s = program->state;
        return WaitUntil(
            [&] {
                return s.PortHandle > 0 && s.PortHandle != before && s.EcuModel != 0 &&
                       s.PreviousEcuModel == s.EcuModel;
            },
            timeoutMs);
    }
    QString Caption(int n) const { return program->form.Button[n]->text(); }
    QString Panel3() const { return program->form.StatusBar1->PanelText(3); }
    size_t LogLines() const {
        return FileLines(QString::fromStdString(program->state.LogFileName)).size();
    }
};

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build runs the program several times slower, the watchdog's ticks and the
// simulator's lines late with it.
constexpr int ReconnectLimitMs = 10000;
#else
constexpr int ReconnectLimitMs = 7000;
#endif
