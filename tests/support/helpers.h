#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "platform/numtext/numtext.h"

// A number text written with "," as it reads in a Russian locale, turned into the text
// expected under the locale the suite runs in.
inline std::string Local(std::string text) {
    for (char& c : text) {
        if (c == ',')
            c = numtext::DecimalSeparator();
    }
    return text;
}
inline QString LocalQ(const std::string& text) {
    return QString::fromStdString(Local(text));
}

// Runs the event loop until `done` holds or `timeoutMs` passes; true when it held. A
// real event loop, so posted work runs as soon as it arrives, as in the program.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// A clock that moves on 100 ms at every reading: a sampling tick called by hand then
// comes exactly on time.
inline std::function<std::chrono::steady_clock::time_point()> SteppingClock() {
    return [now = std::chrono::steady_clock::time_point{}]() mutable {
        return now += std::chrono::milliseconds(100);
    };
}
