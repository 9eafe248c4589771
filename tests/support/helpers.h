#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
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

// Runs the event loop until `done` holds or `timeoutMs` passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}
