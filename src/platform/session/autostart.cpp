/*
 * Keeps the program's start entry for the session: on Windows a value in the user's Run key
 * holding the quoted native path, elsewhere a desktop file in the XDG autostart folder written
 * from DesktopEntry. Enabled only asks whether that value or file exists, not what it holds.
 */
#include "platform/session/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace autostart {

namespace {

#if defined(_WIN32)
const char* RunKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* RunValue = "Vandrel";
#else
QString EntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/autostart/vandrel.desktop";
}
#endif

}  // namespace

QString DesktopEntry(const QString& program) {
    // Inside double quotes the format reserves ", `, $ and \, each escaped with a
    // backslash; the backslashes then are escaped once more as any string value's are.
    QString quoted;
    for (QChar c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    // Worked through for a path a\b: the loop gives a\\b and this gives a\\\\b. A reader unescapes
    // the string value back to a\\b, then the quoting rule back to a\b.
    quoted.replace("\\", "\\\\");
    quoted.replace("%", "%%");  // a lone % starts a field code
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Анализатор ВВБ\n"
           "Exec=\"" +
           quoted +
           "\"\n"
           "Icon=vandrel\n"
           "X-GNOME-Autostart-enabled=true\n";
}

#if defined(_WIN32)

bool Enabled() {
    return QSettings(RunKey, QSettings::NativeFormat).contains(RunValue);
}

bool SetEnabled(bool on, const QString& program) {
    QSettings run(RunKey, QSettings::NativeFormat);
    if (on)
        run.setValue(RunValue, "\"" + QDir::toNativeSeparators(program) + "\"");
    else
        run.remove(RunValue);
    run.sync();
    // sync writes the change out now, so status tells whether the write itself worked.
    return run.status() == QSettings::NoError;
}

#else

bool Enabled() {
    return QFile::exists(EntryPath());
}

bool SetEnabled(bool on, const QString& program) {
    const QString path = EntryPath();
    // Removing an entry that is not there counts as done.
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    QFile entry(path);
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = DesktopEntry(program).toUtf8();
    return entry.write(text) == text.size();
}

#endif

}  // namespace autostart
