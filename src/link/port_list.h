#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial/device_watch.h"
#include "platform/serial/serial_port.h"

class QComboBox;

// The text of a device in the port list: its port name, then the device's own name where
// the system gives one («COM7 — USB-SERIAL CH340»). That name mostly ends with the port in
// brackets, which the text shows already.
QString PortEntryText(const SerialDeviceInfo& device);
// The port name an entry of the list opens: its text up to « — ».
QString PortNameOfEntry(const QString& text);
// Where the chosen device is now that its port name `chosen` has gone: the name of the
// device present with the chosen one's instance path, as Windows gives an adapter another
// COM port in another USB socket. Empty when the chosen name is present, the instance is
// not known, or no device present has it.
std::string MovedPortName(const std::vector<SerialDeviceInfo>& present, const std::string& chosen,
                          const std::string& instance);

// The serial devices in the port choice: after the designed COM items, the adapters
// present now, each named with its device where the system names it. The list is looked
// at again when the user opens it, when a device folder changes and when the system says
// devices came or went, so an adapter plugged in after start appears without a restart.
// One pulled out leaves the list, unless it is the chosen port: that keeps its name in the
// field, and the failing open says the port is gone. When the chosen adapter comes back
// under another port name, that port is chosen and `chosenMoved` runs.
class PortList : public QObject {
  public:
    PortList(QComboBox* box, std::vector<SerialDeviceFolder> folders,
             std::function<void()> chosenMoved);

    void Rescan();

    // After a folder changes, the rescan waits this long: the device manager makes the
    // stable name of an adapter a moment after its device node.
    static constexpr int SettleMs = 300;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Each device folder, or while it does not exist the nearest folder above it that
    // does, so its creation is seen too.
    void WatchFolders();
    // Puts each item's device name beside its port, or takes it away when the device went.
    void Describe(const std::vector<SerialDeviceInfo>& present);
    // Follows the chosen adapter to its new port name.
    void FollowChosen(const std::vector<SerialDeviceInfo>& present);

    QComboBox* box;
    const std::vector<SerialDeviceFolder> folders;
    QFileSystemWatcher watcher;
    QTimer settle;
    DeviceWatch devices;
    // The port names of the items this list added.
    QStringList detected;
    // The chosen port and the instance path of its device when it was last present.
    std::string chosenName;
    std::string chosenInstance;
    std::function<void()> chosenMoved;
};
