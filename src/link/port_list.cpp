#include "link/port_list.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>

PortList::PortList(QComboBox* box, std::vector<SerialDeviceFolder> deviceFolders)
    : box(box), folders(std::move(deviceFolders)) {
    settle.setSingleShot(true);
    settle.setInterval(SettleMs);
    connect(&settle, &QTimer::timeout, this, [this] { Rescan(); });
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] { settle.start(); });
    // Before the box handles the press or key that opens its list.
    box->installEventFilter(this);
    Rescan();
}

bool PortList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        Rescan();
    return QObject::eventFilter(watched, event);
}

void PortList::Rescan() {
    // Watched first: a device that comes while the folders are read is seen next time.
    WatchFolders();
    QStringList present;
    for (const std::string& device : DetectedSerialDevices(folders))
        present << QString::fromStdString(device);
    for (qsizetype i = detected.size() - 1; i >= 0; --i) {
        const QString& name = detected[i];
        if (present.contains(name) || name == box->currentText())
            continue;
        box->removeItem(box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
        detected.removeAt(i);
    }
    for (const QString& name : present) {
        if (box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
            continue;
        box->addItem(name);
        detected << name;
    }
}

void PortList::WatchFolders() {
    for (const SerialDeviceFolder& folder : folders) {
        QFileInfo watched(QString::fromStdString(folder.path));
        while (!watched.isDir() && !watched.isRoot())
            watched = QFileInfo(watched.absolutePath());
        QString path = watched.absoluteFilePath();
        if (watched.isDir() && !watcher.directories().contains(path))
            watcher.addPath(path);
    }
}
