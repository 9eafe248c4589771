/*
 * Helpers that let the tests start processes as another user when the tests run as root. Each
 * helper first checks Dropping. As root, they switch to uid and gid 65534 through setpriv or
 * setuid/setgid. Otherwise the launcher is empty, the program path comes back unchanged and the
 * identity stays as it is.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace unprivileged {

namespace {

constexpr uid_t NobodyUser = 65534;
constexpr gid_t NobodyGroup = 65534;

}  // namespace

bool Dropping() {
    return geteuid() == 0;
}

std::vector<std::string> Launcher() {
    if (!Dropping())
        return {};
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(NobodyUser),
            "--regid=" + std::to_string(NobodyGroup), "--clear-groups"};
}

std::string MakeFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    // Mode 0755 lets the owner write and others enter; as root the folder is then handed to nobody
    // so the child can write its log there.
    chmod(pattern.c_str(), 0755);
    if (Dropping() && chown(pattern.c_str(), NobodyUser, NobodyGroup) != 0)
        throw std::runtime_error("chown " + pattern);
    return pattern;
}

std::string RunnableCopy(const std::string& program, const std::string& folder) {
    if (!Dropping())
        return program;
    std::filesystem::path copy =
        std::filesystem::path(folder) / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    // Mode 0755 lets nobody execute the copy.
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
}

std::optional<std::string> AnswerAsUser(const std::function<std::string()>& work) {
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Groups are cleared and the group set before the user, since after setuid the process can
        // no longer change its group.
        if (Dropping() &&
            (setgroups(0, nullptr) != 0 || setgid(NobodyGroup) != 0 || setuid(NobodyUser) != 0))
            _exit(2);
        std::string answer = work();
        [[maybe_unused]] ssize_t n = write(channel[1], answer.data(), answer.size());
        _exit(0);
    }
    close(channel[1]);
    std::string answer;
    char buffer[256];
    // Reading stops at end of file, which comes once the child exits and its write end closes;
    // when fork failed nothing is read.
    for (ssize_t got; child > 0 && (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    // A failed fork, an abnormal exit or any nonzero status, including 2 from a failed identity
    // change, yields nullopt.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

}  // namespace unprivileged
