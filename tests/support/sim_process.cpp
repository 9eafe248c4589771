/*
 * Starts the simulator as a child process and keeps track of it until it ends. The constructor
 * spawns it with a log path. A pipe on its stdin stays open as the control channel. A pipe on its
 * stdout is read only for the first line, which must be "PORT " followed by the port path. Control
 * writes lines to that channel, and ReceivedStartingWith re-reads the log file on each call and
 * keeps its RX lines. End signals and reaps the child once, and the destructor then removes the
 * folder.
 */
#include "support/sim_process.h"

#include "support/unprivileged.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

SimProcess::SimProcess(const std::vector<std::string>& extraArguments, bool asUser) {
    std::vector<std::string> args;
    if (asUser) {
        directory = unprivileged::MakeFolder("vandrel-sim");
        args = unprivileged::Launcher();
        args.push_back(unprivileged::RunnableCopy(VANDREL_SIM_PATH, directory));
    } else {
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vandrel-sim-XXXXXX";
        directory = mkdtemp(pattern);
        args.push_back(VANDREL_SIM_PATH);
    }
    logPath = directory + "/received.log";
    args.insert(args.end(), {"--log", logPath});
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not hold the write end of its own stdin, or closing control would never give
    // it end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start vandrel-sim");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    control = in[1];
    // Close-on-exec keeps processes spawned later from inheriting the control channel.
    fcntl(control, F_SETFD, FD_CLOEXEC);

    std::string first;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // Reads byte by byte up to the first newline, waiting at most 5 s for each byte; a timeout,
    // end of output or an error stops the loop with whatever was read so far.
    while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
        first += c;
    close(out[0]);
    if (first.rfind("PORT ", 0) != 0)
        throw std::runtime_error("vandrel-sim printed no port: " + first);
    port = first.substr(5);
}

SimProcess::~SimProcess() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void SimProcess::Stop() {
    End(SIGTERM);
}

void SimProcess::Kill() {
    End(SIGKILL);
}

void SimProcess::End(int signal) {
    if (pid <= 0)
        return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    // Resetting pid lets Stop, Kill and the destructor all call End without signalling or closing
    // twice.
    pid = -1;
    close(control);
}

void SimProcess::Control(const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(control, text.data(), text.size());
}

std::vector<std::pair<long, std::string>> SimProcess::ReceivedStartingWith(
    const std::string& prefix) const {
    std::vector<std::pair<long, std::string>> found;
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long ms = 0;
        std::string kind;
        // A log line is the time in ms, a kind, then the text: "1200 RX db3t9" gives (1200,
        // "db3t9"), and lines of any other kind are skipped.
        fields >> ms >> kind;
        if (kind != "RX")
            continue;
        std::string text;
        std::getline(fields >> std::ws, text);
        // rfind at position 0 is a starts-with test, so an empty prefix matches every line.
        if (text.rfind(prefix, 0) == 0)
            found.emplace_back(ms, text);
    }
    return found;
}

std::vector<std::string> SimProcess::Received() const {
    std::vector<std::string> texts;
    for (auto& [ms, text] : ReceivedStartingWith(""))
        texts.push_back(text);
    return texts;
}
