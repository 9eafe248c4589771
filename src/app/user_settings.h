#pragma once

#include <QSettings>

// The few choices a user makes that outlive the run (the port last chosen, the report's
// thresholds and the like), kept where the desktop keeps program settings: the user's
// configuration folder on Linux (~/.config/Vandrel/vandrel.conf), the registry on
// Windows. Each use opens its own short-lived object; Qt keeps them in step.
class UserSettings : public QSettings {
  public:
    UserSettings()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vandrel", "vandrel") {}
};
