/*
 * Keeps a combo box of serial ports in step with the devices that are present. Each Rescan removes
 * the entries it added whose device has gone, except the chosen one, and appends devices that no
 * item names yet. It then rewrites each item's text with its device description and finally
 * follows the chosen adapter if it came back under another name. Rescans run at construction, on a
 * press or key on the box, and after the single-shot settle timer that folder changes and the
 * callback given to DeviceWatch restart. Items are always matched by the port name before the
 * separator, so the description text never breaks lookups. chosenName and chosenInstance carry the
 * chosen device from one rescan to the next.
 */
#include "link/port_list.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <algorithm>

namespace {

// PortEntryText writes this separator and PortNameOfEntry splits on it, so the two must stay the
// same.
const QString EntrySeparator = " — ";

// Compares only the port-name part of each item, so described and bare entries match alike; -1
// when no item has that name.
int FindPort(const QComboBox* box, const QString& name) {
    for (int i = 0; i < box->count(); ++i) {
        if (PortNameOfEntry(box->itemText(i)) == name)
            return i;
    }
    return -1;
}

// The pointer refers into `present` and is valid only while that vector lives unchanged; null when
// no device has the name.
const SerialDeviceInfo* FindDevice(const std::vector<SerialDeviceInfo>& present,
                                   const std::string& name) {
    auto found = std::find_if(present.begin(), present.end(),
                              [&](const SerialDeviceInfo& d) { return d.name == name; });
    return found == present.end() ? nullptr : &*found;
}

}  // namespace

// Example: name "COM7" and description "USB-SERIAL CH340 (COM7)" lose the bracketed port and
// become "COM7 — USB-SERIAL CH340"; an empty description, or one equal to the name, gives just
// "COM7".
QString PortEntryText(const SerialDeviceInfo& device) {
    QString name = QString::fromStdString(device.name);
    QString description = QString::fromStdString(device.description).trimmed();
    QString bracketed = "(" + name + ")";
    if (description.endsWith(bracketed))
        description.chop(bracketed.size());
    description = description.trimmed();
    if (description.isEmpty() || description == name)
        return name;
    return name + EntrySeparator + description;
}

QString PortNameOfEntry(const QString& text) {
    qsizetype at = text.indexOf(EntrySeparator);
    return at < 0 ? text : text.left(at);
}

std::string MovedPortName(const std::vector<SerialDeviceInfo>& present, const std::string& chosen,
                          const std::string& instance) {
    // A move is looked for only once the chosen name has disappeared; among devices sharing the
    // instance, the first in `present` wins.
    if (instance.empty() || FindDevice(present, chosen))
        return {};
    auto moved = std::find_if(present.begin(), present.end(),
                              [&](const SerialDeviceInfo& d) { return d.instance == instance; });
    return moved == present.end() ? std::string() : moved->name;
}

PortList::PortList(QComboBox* box, std::vector<SerialDeviceFolder> deviceFolders,
                   std::function<void()> chosenMoved)
    : box(box),
      folders(std::move(deviceFolders)),
      devices([this] { settle.start(); }),
      chosenMoved(std::move(chosenMoved)) {
    // The timer is single-shot and restarted by each trigger, so a burst of folder or device
    // events collapses into one Rescan SettleMs after the last of them.
    settle.setSingleShot(true);
    settle.setInterval(SettleMs);
    connect(&settle, &QTimer::timeout, this, [this] { Rescan(); });
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] { settle.start(); });
    // Before the box handles the press or key that opens its list.
    box->installEventFilter(this);
    Rescan();
}

bool PortList::eventFilter(QObject* watched, QEvent* event) {
    // Rescans on each press or key, before the box opens its list, and then passes the event on
    // unfiltered.
    if (watched == box &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        Rescan();
    return QObject::eventFilter(watched, event);
}

void PortList::Rescan() {
    // Watched first: a device that comes while the folders are read is seen next time.
    WatchFolders();
    std::vector<SerialDeviceInfo> present = DescribedSerialDevices(folders);
    QString chosen = PortNameOfEntry(box->currentText());
    // Walks backwards so that removeAt(i) does not shift entries not yet visited; items absent
    // from `detected` are never removed here.
    for (qsizetype i = detected.size() - 1; i >= 0; --i) {
        const QString& name = detected[i];
        if (FindDevice(present, name.toStdString()) || name == chosen)
            continue;
        box->removeItem(FindPort(box, name));
        detected.removeAt(i);
    }
    // A device whose name already has an item, a designed one included, is skipped, so it gets no
    // second entry and is not recorded in `detected`.
    for (const SerialDeviceInfo& device : present) {
        QString name = QString::fromStdString(device.name);
        if (FindPort(box, name) >= 0)
            continue;
        box->addItem(name);
        detected << name;
    }
    // Describe runs after adding, so new items get their description in the same pass;
    // FollowChosen runs last because it selects among the final items.
    Describe(present);
    FollowChosen(present);
}

void PortList::Describe(const std::vector<SerialDeviceInfo>& present) {
    for (int i = 0; i < box->count(); ++i) {
        QString name = PortNameOfEntry(box->itemText(i));
        const SerialDeviceInfo* device = FindDevice(present, name.toStdString());
        QString text = device ? PortEntryText(*device) : name;
        if (box->itemText(i) != text)
            box->setItemText(i, text);
    }
}

void PortList::FollowChosen(const std::vector<SerialDeviceInfo>& present) {
    std::string chosen = PortNameOfEntry(box->currentText()).toStdString();
    const SerialDeviceInfo* device = FindDevice(present, chosen);
    if (chosen != chosenName || device) {
        // Another port chosen, or the chosen one present: its device is the one to follow.
        chosenName = chosen;
        chosenInstance = device ? device->instance : std::string();
        return;
    }
    std::string moved = MovedPortName(present, chosen, chosenInstance);
    if (moved.empty())
        return;
    box->setCurrentIndex(FindPort(box, QString::fromStdString(moved)));
    chosenName = moved;
    chosenMoved();
}

void PortList::WatchFolders() {
    // Climbs from a missing folder to its nearest existing ancestor, or to the root, so the
    // folder's later creation is noticed; a path already watched is not added again.
    for (const SerialDeviceFolder& folder : folders) {
        QFileInfo watched(QString::fromStdString(folder.path));
        while (!watched.isDir() && !watched.isRoot())
            watched = QFileInfo(watched.absolutePath());
        QString path = watched.absoluteFilePath();
        if (watched.isDir() && !watcher.directories().contains(path))
            watcher.addPath(path);
    }
}
