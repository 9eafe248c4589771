#pragma once

#include <QString>
#include <memory>

// Tells the user of something that happened while nobody watched the window, in the
// desktop's own notifications. Where the desktop shows none, telling does nothing.
class DesktopNotifier {
  public:
    // Critical notifications stay on the screen until they are seen.
    enum class Urgency { Normal, Critical };

    virtual ~DesktopNotifier() = default;

    virtual void Notify(const QString& summary, const QString& body, Urgency urgency) = 0;
};

// The notifier of this desktop: the freedesktop notification service of the session bus
// on Linux; on Windows the system's notifications, from the program's icon in the
// notification area.
std::unique_ptr<DesktopNotifier> MakeDesktopNotifier();
