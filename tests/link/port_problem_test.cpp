/*
 * Checks the texts shown when a port fails to open: the brief one under the port choice and the
 * full one as the tool tip of both the status bar's first panel and that line. The fixture tests
 * run real opens through p->link.PortOpen against a missing path, a plain file, a pseudo-terminal
 * held elsewhere and a refused rate. The last test calls PortProblemText directly for each cause
 * and step. A successful open must clear both texts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <tuple>

#include "platform/serial/serial_port.h"
#include "support/program_fixture.h"
#include "support/pty_device.h"

namespace {

class PortProblem : public ProgramTest {
  protected:
    // Appends the path as a new item and selects it, so PortOpen tries exactly that path.
    void Choose(const std::string& path) {
        QComboBox* ports = p->form.ComboBox[1];
        ports->addItem(QString::fromStdString(path));
        ports->setCurrentIndex(ports->count() - 1);
    }
    QString ToolTip() const { return p->form.StatusBar1->PanelToolTip(0); }
    QString Line() const { return p->form.PortProblemLine->text(); }
};

}  // namespace

TEST_F(PortProblem, EachFailedOpenSaysWhyInTheToolTipAndUnderThePortChoice) {
    QTemporaryDir dir;
    std::string plain = dir.path().toStdString() + "/plain.txt";
    std::ofstream(plain) << "x";
    PtyDevice device;
    // Holding the pseudo-terminal open in this process makes the program's own open report it as
    // busy.
    auto held = SerialPort::Open(device.Path(), nullptr);
    ASSERT_TRUE(held);
    // The holder is named by its short process name, cut to 15 characters as Linux keeps it,
    // followed by its PID.
    std::string self = std::string(program_invocation_short_name).substr(0, 15) + " (PID " +
                       std::to_string(getpid()) + ")";
    struct Case {
        std::string path;
        std::string line;
        std::string full;
    };
    const Case cases[] = {
        {dir.path().toStdString() + "/ttyUSB9",
         "Порт не найден: подключите анализатор или выберите другой порт",
         "Порт " + dir.path().toStdString() +
             "/ttyUSB9 не найден: анализатор не подключён или выбран другой порт"},
        {plain, "Это не последовательный порт", plain + " не последовательный порт"},
        {device.Path(), "Порт занят: " + self,
         "Порт " + device.Path() + " занят другой программой: " + self},
    };
    for (const Case& c : cases) {
        Choose(c.path);
        p->link.PortOpen();
        EXPECT_EQ(p->state.PortHandle, ClosedPortHandle) << c.path;
        EXPECT_EQ(p->form.StatusBar1->PanelText(0), "Нет подключения") << c.path;
        EXPECT_EQ(ToolTip().toStdString(), c.full);
        EXPECT_EQ(p->form.PortProblemLine->toolTip().toStdString(), c.full);
        EXPECT_EQ(Line().toStdString(), c.line) << "whole within its width";
    }

    // Letting go of the held terminal leaves it as the chosen port, so the same open now succeeds
    // and must clear both texts.
    held.reset();
    p->link.PortOpen();
    EXPECT_NE(p->state.PortHandle, ClosedPortHandle);
    EXPECT_EQ(ToolTip(), "") << "an open port has nothing to explain";
    EXPECT_EQ(Line(), "");
    p->link.PortClose();
}

// The port opens, then refuses a rate it cannot take: it is closed again, and the line says
// at which step and why, not only «Нет подключения».
TEST_F(PortProblem, ASettingRefusedSaysWhichStepAndWhy) {
    PtyDevice device;
    Choose(device.Path());
    // The chosen rate item is not a number, so the open succeeds but the setting fails with
    // EINVAL.
    p->form.ComboBox[2]->addItem("нет");
    p->form.ComboBox[2]->setCurrentIndex(p->form.ComboBox[2]->count() - 1);
    p->link.PortOpen();
    EXPECT_EQ(p->state.PortHandle, ClosedPortHandle);
    EXPECT_EQ(p->form.StatusBar1->PanelText(0), "Нет подключения");
    std::string reason = std::strerror(EINVAL);
    EXPECT_EQ(Line().toStdString(), "Скорость или формат 8N1 не приняты: " + reason);
    EXPECT_EQ(
        ToolTip().toStdString(),
        "Порт " + device.Path() + " открыт, но скорость или формат 8N1 не приняты: " + reason);
    EXPECT_TRUE(SerialPort::Open(device.Path(), nullptr)) << "the refused port was let go";
}

TEST(PortProblemText, NamesTheDeviceBehindAPortNameAndTheGroupToJoin) {
    // The third field names a group that may open the device; with it, the full text tells the
    // user to join that group.
    PortOpenFailure refused{PortOpenFailure::Cause::NoPermission, EACCES, "uucp", ""};
    PortProblemTexts text = PortProblemText("COM3", "/dev/ttyS2", refused);
    EXPECT_EQ(text.brief.toStdString(), "Нет доступа к порту: нужна группа uucp");
    EXPECT_EQ(text.full.toStdString(),
              "Нет доступа к порту COM3 (/dev/ttyS2): добавьте пользователя в группу uucp "
              "(sudo usermod -aG uucp $USER) и войдите в систему заново");
    // Without a group, the text says only an administrator can open the port and gives no usermod
    // command.
    PortOpenFailure rootOnly{PortOpenFailure::Cause::NoPermission, EACCES, "", ""};
    text = PortProblemText("COM1", "/dev/ttyS0", rootOnly);
    EXPECT_EQ(text.brief.toStdString(),
              "Нет доступа к порту: открыть его может только администратор");
    EXPECT_TRUE(
        text.full.startsWith("Нет доступа к порту COM1 (/dev/ttyS0): устройство открыто "
                             "только администратору"));
    EXPECT_FALSE(text.full.contains("usermod")) << "no group to join";
    PortOpenFailure busy{PortOpenFailure::Cause::Busy, EBUSY, "", ""};
    // When the port name is the device path itself, the path is shown once, without parentheses.
    text = PortProblemText("/dev/ttyUSB0", "/dev/ttyUSB0", busy);
    EXPECT_EQ(text.brief.toStdString(), "Порт занят другой программой");
    EXPECT_EQ(text.full.toStdString(), "Порт /dev/ttyUSB0 занят другой программой");
    PortOpenFailure other{PortOpenFailure::Cause::Other, ENOMEM, "", ""};
    EXPECT_TRUE(PortProblemText("COM1", "/dev/ttyS0", other)
                    .full.startsWith("Порт COM1 (/dev/ttyS0) не открывается: "));
    using Step = PortOpenFailure::Step;
    // For a failure at a given step after opening, both texts name that step and end with strerror
    // of the error number.
    for (auto [step, brief, full] :
         {std::tuple{Step::ReadSettings, "Настройки порта не читаются",
                     "его настройки не читаются"},
          std::tuple{Step::Timeouts, "Тайм-ауты не установлены", "тайм-ауты не установлены"}}) {
        PortOpenFailure refusedStep{PortOpenFailure::Cause::Other, EIO, "", "", step};
        text = PortProblemText("COM1", "/dev/ttyS0", refusedStep);
        std::string reason = std::strerror(EIO);
        EXPECT_EQ(text.brief.toStdString(), std::string(brief) + ": " + reason);
        EXPECT_EQ(text.full.toStdString(),
                  std::string("Порт COM1 (/dev/ttyS0) открыт, но ") + full + ": " + reason);
    }
}
