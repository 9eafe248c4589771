/*
 * Holds the master side of a pseudo-terminal whose slave path the program opens as its port, and
 * collects what the program writes until the line stays quiet.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>

// The device side of a pseudo-terminal: a test reads what the program sent.
class PtyDevice {
  public:
    PtyDevice() {
        // O_NOCTTY keeps the test from getting a controlling terminal, and O_NONBLOCK keeps read
        // from blocking.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        grantpt(master);
        unlockpt(master);
        path = ptsname(master);
    }
    ~PtyDevice() { close(master); }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& Path() const { return path; }

    // Everything sent until the line has been quiet for `quietMs`.
    std::string Drain(int quietMs = 60) {
        std::string got;
        QElapsedTimer quiet;
        quiet.start();
        // Events are processed so the program can write on this thread. Each read restarts the
        // quiet timer; with 60 ms, bytes at 0 and 40 ms end the drain at about 100 ms.
        while (quiet.elapsed() < quietMs) {
            QCoreApplication::processEvents();
            char buffer[4096];
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, static_cast<size_t>(n));
                    quiet.restart();
                }
            }
        }
        return got;
    }

  private:
    int master = -1;
    std::string path;
};
