#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/program.h"
#include "support/helpers.h"
#include "support/pty_device.h"

namespace {

// The program with a test folder standing in for /dev/serial/by-id, created or not yet.
class PortListTest : public ::testing::Test {
  protected:
    void Start(bool folderExists) {
        byId = root.filePath("serial/by-id");
        if (folderExists) {
            ASSERT_TRUE(QDir().mkpath(byId));
        }
        Program::Options options{false, root.filePath("logs")};
        options.serialDeviceFolders = {{byId.toStdString(), {}}};
        p = std::make_unique<Program>(QStringList{}, options);
    }
    // A stable adapter name linked to a pseudo-terminal, as the device manager makes one.
    QString Plug(const PtyDevice& device, const QString& name) {
        QDir().mkpath(byId);
        QString link = QDir(byId).filePath(name);
        EXPECT_TRUE(QFile::link(QString::fromStdString(device.Path()), link));
        return link;
    }
    QComboBox* Ports() const { return p->form.ComboBox[1]; }
    bool Listed(const QString& name) const { return Ports()->findText(name) >= 0; }
    // The user opens the list with a click, and closes it again.
    void OpenList() {
        QTest::mouseClick(Ports(), Qt::LeftButton);
        Ports()->hidePopup();
    }

    QTemporaryDir root;
    QString byId;
    std::unique_ptr<Program> p;
};

}  // namespace

TEST_F(PortListTest, AdapterPluggedInLateAppearsWhenItsFolderChanges) {
    for (bool folderExists : {true, false}) {
        SCOPED_TRACE(folderExists ? "folder there at start" : "folder made by the first adapter");
        QDir(root.filePath("serial")).removeRecursively();
        Start(folderExists);
        ASSERT_EQ(Ports()->count(), 16) << "the designed items only";
        PtyDevice device;
        QString adapter = Plug(device, "usb-FTDI_FT232R_A1B2C3-if00-port0");
        EXPECT_TRUE(WaitUntil([&] { return Listed(adapter); }, 5000))
            << "no rescan after the folder changed";
        EXPECT_EQ(Ports()->itemText(16), adapter) << "after the designed items";
        EXPECT_EQ(Ports()->currentText(), "COM2") << "the choice stays";
    }
}

TEST_F(PortListTest, OpeningTheListLooksAgainAtOnce) {
    Start(true);
    PtyDevice first, second;
    QString a = Plug(first, "usb-Prolific_PL2303-if00-port0");
    QString b = Plug(second, "usb-wch.cn_CH340-if00-port0");
    OpenList();  // before the folder's own rescan is due
    EXPECT_TRUE(Listed(a));
    EXPECT_TRUE(Listed(b));
    OpenList();
    EXPECT_EQ(Ports()->count(), 18) << "each device once";
}

// An adapter pulled while chosen keeps its name in the field and the open says it is gone;
// once another port is chosen it leaves the list.
TEST_F(PortListTest, PulledAdapterStaysWhileChosenAndLeavesAfterwards) {
    Start(true);
    PtyDevice device;
    QString adapter = Plug(device, "usb-FTDI_FT232R_A1B2C3-if00-port0");
    OpenList();
    Ports()->setCurrentText(adapter);
    p->link.PortOpen();
    ASSERT_GT(p->state.PortHandle, 0) << "the adapter opens through its stable name";
    p->link.PortClose();

    ASSERT_TRUE(QFile::remove(adapter));
    OpenList();
    EXPECT_EQ(Ports()->currentText(), adapter);
    p->link.PortOpen();
    EXPECT_EQ(p->state.PortHandle, ClosedPortHandle);
    EXPECT_TRUE(p->form.PortProblemLine->toolTip().contains("не найден"))
        << p->form.PortProblemLine->toolTip().toStdString();

    Ports()->setCurrentText("COM3");
    OpenList();
    EXPECT_FALSE(Listed(adapter));
    EXPECT_EQ(Ports()->count(), 16);
}

// A port's entry as Windows users know it, and the port it opens: the name, never the text.
TEST(PortEntry, NamesTheDeviceBesideThePortAndOpensThePort) {
    struct Case {
        SerialDeviceInfo device;
        QString text;
    };
    const Case cases[] = {
        {{"COM7", "USB-SERIAL CH340 (COM7)", ""}, "COM7 — USB-SERIAL CH340"},
        {{"COM3", "Стандартный последовательный порт", ""},
         "COM3 — Стандартный последовательный порт"},
        {{"COM12", "Prolific USB-to-Serial Comm Port (COM3)", ""},
         "COM12 — Prolific USB-to-Serial Comm Port (COM3)"},  // a stale number stays as said
        {{"COM1", "", ""}, "COM1"},
        {{"COM1", "(COM1)", ""}, "COM1"},
        {{"/dev/ttyUSB0", "", ""}, "/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        QString text = PortEntryText(c.device);
        EXPECT_EQ(text, c.text) << c.device.description;
        EXPECT_EQ(PortNameOfEntry(text).toStdString(), c.device.name);
    }
}

// The chosen adapter is followed by its instance path only once its own port name has gone,
// and never to another device that took its place.
TEST(PortEntry, TheChosenAdapterIsFoundAgainByItsInstancePath) {
    const std::string ch340 = "USB\\VID_1A86&PID_7523\\5&2D3F8A1&0&2";
    const std::string ftdi = "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000";
    struct Case {
        std::vector<SerialDeviceInfo> present;
        std::string chosen;
        std::string instance;
        std::string moved;
    };
    const Case cases[] = {
        {{{"COM9", "USB-SERIAL CH340 (COM9)", ch340}}, "COM7", ch340, "COM9"},
        {{{"COM4", "", ftdi}, {"COM9", "", ch340}}, "COM7", ch340, "COM9"},
        {{{"COM7", "", ftdi}, {"COM9", "", ch340}}, "COM7", ch340, ""},  // the name is there
        {{{"COM9", "", ftdi}}, "COM7", ch340, ""},                       // not plugged in
        {{{"COM9", "", ""}}, "COM7", "", ""},                            // instance not known
        {{}, "COM7", ch340, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MovedPortName(c.present, c.chosen, c.instance), c.moved)
            << c.chosen << " among " << c.present.size();
}
