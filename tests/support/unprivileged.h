#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Root passes where a user is refused (an exclusive port, device and folder permissions),
// and the tests may run as root: processes started through these run as the unprivileged
// "nobody" then, and as the user the tests run as otherwise.
namespace unprivileged {

// True when the tests run as root and the processes below give it up.
bool Dropping();
// The command that starts a program as that user: put in front of its own command line.
std::vector<std::string> Launcher();
// A new folder under /tmp that belongs to that user, so what runs as it can write there.
std::string MakeFolder(const std::string& prefix);
// A copy of `program` in `folder` that the user may run: the build tree may lie where
// "nobody" cannot reach. Returns the path to run.
std::string RunnableCopy(const std::string& program, const std::string& folder);

// Runs `work` in a child process as that user and returns the text it returned; nothing
// when the child could not become the user or did not end normally.
std::optional<std::string> AnswerAsUser(const std::function<std::string()>& work);

}  // namespace unprivileged
