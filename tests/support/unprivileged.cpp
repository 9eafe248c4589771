#include "support/unprivileged.h"

#include <sys/stat.h>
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
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
}

}  // namespace unprivileged
