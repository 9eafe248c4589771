#pragma once

#include <QString>
#include <vector>

#include "book/book_store.h"

namespace book {

// What a running program is doing, as the window shows it: the little a bench's row is
// made of, read off the program on its own thread and turned into the row by BenchRow,
// which knows nothing of the window.
struct BenchInput {
    QString host = {};     // the computer's name
    QString caption = {};  // the window's caption, with " № " and its number when started so
    QString port = {};
    QString model = {};  // the ECU's, empty when none is connected
    int cycleMode = 0;   // 0 none, 1 discharge, 2 charge
    // The stop button reads «Пауза»: a cycle runs, or the link cut it off when none runs.
    bool pauseButton = false;
    // A start button reads «Продолжить …»: a cycle waits with its log open.
    bool resumable = false;
    bool linkUp = true;    // the port is open
    QString message = {};  // the message line under the buttons: why a cycle halted
    double qMah = 0;       // the capacity moved in the cycle
    qint64 cycleSeconds = 0;
    std::vector<double> pairVolts = {};  // pairs 1..n of the connected model, in order
    QString chosenPack = {};             // the pack the next cycles go under
    QString cyclePack = {};              // the pack of the cycle whose log is open
    QString lastEvent = {};              // the journal's latest line
};

// The row of the bench that `input` describes; its age is the book's to stamp.
Bench BenchRow(const BenchInput& input);

// The bench's name: the computer's, and " № " with the number the window's caption ends
// with, so two programs on one computer have rows of their own.
QString BenchName(const QString& host, const QString& caption);

// The state in the office's words: «простой», «разряд», «заряд», «пауза», «прерван: связь
// потеряна», «остановлен: <why>».
QString BenchState(const BenchInput& input);

}  // namespace book
