#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "platform/serial/serial_port.h"

class QComboBox;

// The serial devices in the port choice: after the designed COM items, the adapters
// present now. The list is looked at again when the user opens it and when a device
// folder changes, so an adapter plugged in after start appears without a restart. One
// pulled out leaves the list, unless it is the chosen port: that keeps its name in the
// field, and the failing open says the port is gone.
class PortList : public QObject {
  public:
    PortList(QComboBox* box, std::vector<SerialDeviceFolder> folders);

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

    QComboBox* box;
    const std::vector<SerialDeviceFolder> folders;
    QFileSystemWatcher watcher;
    QTimer settle;
    // The items this list added, as they stand in the box.
    QStringList detected;
};
