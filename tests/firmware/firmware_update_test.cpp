/*
 * Tests the firmware update against a pseudo-terminal device. A fixture builds a Program on the
 * pty's path and opens its port. Each test then starts an update from a temporary .hex file, feeds
 * device replies in through the same hand-over the receive thread uses, and drains what the
 * program wrote to the pty. The boot loader mode in LinkMode moves from "begin" through "erase"
 * and "update" to "work". Each reply is judged by how it starts and by the current mode, and it
 * decides whether the next line, the same line or nothing goes out. Message boxes are caught
 * rather than shown.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/program.h"
#include "app/user_settings.h"
#include "firmware/firmware_update.h"
#include "support/documents_folder.h"
#include "support/helpers.h"
#include "support/message_catcher.h"
#include "support/pty_device.h"

class FirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        p = std::make_unique<Program>(QStringList{QString::fromStdString(device.Path())},
                                      Program::Options{false, folder.path()});
        // The port is opened explicitly and must give a positive handle; every Sent check rests on
        // writes reaching the pty.
        p->link.PortOpen();
        ASSERT_GT(p->state.PortHandle, 0);
        // Running, as after start-up, but too slow to send a mode command into a test.
        p->form.Timer1.setInterval(3600 * 1000);
        // StartUpdate is expected to stop Timer1 and a finished update to restart it, so the timer
        // must already run for those checks to mean anything.
        p->form.Timer1.start();
    }

    QString File(const std::string& content) {
        // Each call takes a fresh numbered name from files, so one test can write several files
        // without overwriting; open and write results are not checked.
        QString path = folder.filePath(QString("fw%1.hex").arg(files++));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content.data(), static_cast<qint64>(content.size()));
        return path;
    }
    // Starts an update of three lines and takes the device to the data step.
    void StartThreeLines() {
        ASSERT_TRUE(p->firmware.StartUpdate(File("L0\r\nL1\r\nL2\r\n")));
        Reply("I has received a line");
        Reply("EraseOK");
        Reply("THIS IS A COMMAND \"UPDATE\"!!!");
        // By now L0 has gone out on the UPDATE reply and been drained, so the next FlashOK sends
        // L1.
        device.Drain();
    }
    // A device line, handed over as the receive thread does.
    void Reply(const std::string& line) {
        // Each reply is completed with CR LF, as the device ends its lines.
        std::string bytes = line + "\r\n";
        p->link.HandOverBatch(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // Drain returns and clears everything written since the last call, so each check sees only the
    // output of the steps just taken.
    std::string Sent() { return device.Drain(); }
    const std::string& Mode() const { return p->state.LinkMode; }

    PtyDevice device;
    QTemporaryDir folder;
    MessageCatcher boxes;
    std::unique_ptr<Program> p;
    int files = 0;
};

TEST_F(FirmwareTest, StartSwitchesTheLinkAndAsksTwice) {
    ASSERT_TRUE(p->firmware.StartUpdate(File("L0\r\nL1\r\nL2")));
    // Two identical requests go out and both timers stop. The gauge maximum becomes the line count
    // 3 even though the last line has no CR LF, and the first line is shown and held with CR LF
    // added.
    EXPECT_EQ(Sent(), "CM_FIRMWAREUPDATE\r\nCM_FIRMWAREUPDATE\r\n");
    EXPECT_EQ(Mode(), "begin");
    EXPECT_FALSE(p->form.Timer1.isActive());
    EXPECT_FALSE(p->form.Timer4.isActive());
    EXPECT_EQ(p->form.CGauge1->Maximum(), 3);
    EXPECT_EQ(p->form.CGauge1->Position(), 0);
    EXPECT_EQ(p->form.Label[34]->text(), "L0");
    EXPECT_EQ(p->state.FirmwareLineOut, "L0\r\n");
    EXPECT_TRUE(p->form.Memo2->isHidden());
}

TEST_F(FirmwareTest, ModeStepsOfTheBootLoader) {
    struct Step {
        const char* start;
        const char* reply;
        const char* mode;
        const char* sent;
    } steps[] = {
        {"begin", "I has received a line", "erase", "erase\r\n"},
        {"erase", "I has received a line", "erase", ""},
        {"update", "I has received a line", "update", ""},
        {"begin", "USART2 is ready.", "erase", "erase\r\n"},
        {"erase", "USART2 is ready.", "update", "update\r\n"},
        {"update", "USART2 is ready.", "update", ""},
        {"begin", "EraseOK", "update", "update\r\n"},
        {"erase", "EraseOK", "update", "update\r\n"},
        {"update", "x EraseOK", "update", ""},
    };
    ASSERT_TRUE(p->firmware.StartUpdate(File("L0\r\n")));
    Sent();
    for (const Step& step : steps) {
        // Each row sets its own start mode, so rows do not depend on the ones before.
        p->state.LinkMode = step.start;
        Reply(step.reply);
        EXPECT_EQ(Mode(), step.mode) << step.start << " + " << step.reply;
        EXPECT_EQ(Sent(), step.sent) << step.start << " + " << step.reply;
    }
}

TEST_F(FirmwareTest, LinesGoOutOnePerAcknowledgement) {
    ASSERT_TRUE(p->firmware.StartUpdate(File("L0\r\nL1\r\n\r\nL3\r\n")));
    Reply("I has received a line");
    Reply("EraseOK");
    Sent();
    Reply("THIS IS A COMMAND \"UPDATE\"!!!");
    EXPECT_EQ(Sent(), "L0\r\n");
    // The first data line goes out on the UPDATE reply, but the resend timer starts only with the
    // first acknowledgement.
    EXPECT_FALSE(p->form.Timer4.isActive()) << "no resend before the first acknowledgement";
    Reply("FlashOK");
    EXPECT_EQ(Sent(), "L1\r\n");
    EXPECT_TRUE(p->form.Timer4.isActive());
    EXPECT_EQ(p->form.CGauge1->Position(), 1);
    // Replies are matched on their start, so trailing text still counts as CheckSumOK and advances
    // to the empty third line.
    Reply("CheckSumOK and more");
    EXPECT_EQ(Sent(), "\r\n") << "an empty line goes out as CR LF alone";
    // BeginOfStr and a resend tick both send the current empty line again rather than L3.
    Reply("BeginOfStr not");
    EXPECT_EQ(Sent(), "\r\n");
    // Calling Timer4Timer stands in for the resend timer firing.
    p->firmware.Timer4Timer();
    EXPECT_EQ(Sent(), "\r\n");
    Reply(" FlashOK");
    EXPECT_EQ(Sent(), "") << "only at the start of a line";
    // Even an unrecognised reply is shown in Label 34.
    EXPECT_EQ(p->form.Label[34]->text(), " FlashOK");
}

TEST_F(FirmwareTest, ErrorsWaitForContinue) {
    StartThreeLines();
    Reply("FlashOK");
    Sent();
    for (const char* error : {"FlashError", "ErrorCheckSum"}) {
        Reply(error);
        EXPECT_FALSE(p->form.Timer4.isActive()) << error;
        EXPECT_FALSE(p->form.Button[8]->isHidden()) << error;
        EXPECT_EQ(Sent(), "") << "nothing is sent on its own";
        // Mode is forced to "erase" and Timer1 restarted so the checks below prove Continue itself
        // sets "update", stops Timer1 and resends the current line L1, with the gauge unchanged.
        p->state.LinkMode = "erase";
        p->form.Timer1.start(3600 * 1000);
        p->form.Button[8]->click();
        EXPECT_EQ(Sent(), "L1\r\n");
        EXPECT_EQ(Mode(), "update");
        EXPECT_FALSE(p->form.Timer1.isActive());
        EXPECT_EQ(p->form.CGauge1->Position(), 1);
    }
    // UpdateTerminate stops the resend timer and leaves the mode as it was.
    Reply("UpdateTerminate");
    EXPECT_FALSE(p->form.Timer4.isActive());
    EXPECT_EQ(Mode(), "update");
}

TEST_F(FirmwareTest, TwoAcknowledgementsAdvanceTwoLines) {
    StartThreeLines();
    Reply("FlashOK");
    // Each acknowledgement advances one line even when they arrive together, so FirmwareLineIndex
    // reaches 2.
    Reply("FlashOK");
    EXPECT_EQ(Sent(), "L1\r\nL2\r\n");
    EXPECT_EQ(p->state.FirmwareLineIndex, 2);
}

TEST_F(FirmwareTest, LastLineRepeatsUntilDecriptOk) {
    StartThreeLines();
    Reply("FlashOK");
    Reply("FlashOK");
    Sent();
    // On the last line CheckSumOK does not advance: the line goes out again and the gauge stays
    // one below its maximum of 3.
    Reply("CheckSumOK");
    EXPECT_EQ(Sent(), "L2\r\n") << "the last line goes out again";
    EXPECT_EQ(p->form.CGauge1->Position(), 2) << "one short of full";
    EXPECT_EQ(p->form.Label[34]->text(), "CheckSumOK");
    EXPECT_TRUE(p->form.Timer4.isActive());
    p->form.Button[8]->click();
    EXPECT_EQ(Sent(), "L2\r\n") << "Продолжить after the last line sends it again";

    // Shown first, so the hidden check below proves DecriptOK hides it.
    p->form.Button[8]->show();
    Reply("DecriptOK");
    // The position is set to the maximum, 3 of 3, hence 100 percent; the mode returns to "work"
    // and Timer1 runs again.
    EXPECT_EQ(p->form.CGauge1->Percent(), 100);
    EXPECT_EQ(p->form.Label[34]->text(), "Прошивка обновлена");
    EXPECT_EQ(Mode(), "work");
    EXPECT_FALSE(p->form.Timer4.isActive());
    EXPECT_TRUE(p->form.Timer1.isActive());
    EXPECT_TRUE(p->form.Button[8]->isHidden());

    Reply("DecriptOK");
    EXPECT_EQ(p->form.CGauge1->Position(), 3) << "in work mode the line is not looked at";
}

TEST_F(FirmwareTest, EmptyFileStillStartsAndSendsABareLineEnd) {
    // An empty file has no lines, so the maximum set before stays, and the one line sent is a bare
    // CR LF.
    p->form.CGauge1->SetMaximum(77);
    ASSERT_TRUE(p->firmware.StartUpdate(File("")));
    EXPECT_EQ(p->form.CGauge1->Maximum(), 77) << "the previous maximum stays";
    Reply("I has received a line");
    Reply("EraseOK");
    Sent();
    Reply("THIS IS A COMMAND \"UPDATE\"!!!");
    EXPECT_EQ(Sent(), "\r\n");
}

TEST_F(FirmwareTest, FilesThatCannotGoAreRefusedBeforeAnythingIsSent) {
    std::string longLine(253, 'A');
    EXPECT_FALSE(p->firmware.StartUpdate(File("L0\r\n" + longLine + "\r\n")));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(boxes.Texts()[0].startsWith("Строка 2 файла прошивки длиннее 252 символов"));
    EXPECT_FALSE(p->firmware.StartUpdate(folder.filePath("missing.hex")));
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_TRUE(boxes.Texts()[1].contains("missing.hex"));
    EXPECT_EQ(Mode(), "work");
    EXPECT_TRUE(p->form.Timer1.isActive());
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(p->firmware.StartUpdate(File(std::string(252, 'A')))) << "252 characters fit";
}

// The dialog starts where the user last took a firmware file, else in the documents
// folder (an installed program's own folder is /usr/bin); a cancel changes nothing.
TEST_F(FirmwareTest, DialogStartsWhereTheLastFirmwareFileWasTaken) {
    QTemporaryDir documents;
    // The documents folder is redirected and the remembered folder cleared, so the first dialog
    // has to fall back to the documents folder.
    DocumentsFolderAt documentsAt(documents.path());
    UserSettings().remove(FirmwareUpdate::FirmwareFolderKey);
    QDir(folder.path()).mkdir("firmware");
    QString chosen = QDir(folder.path()).filePath("firmware/new.hex");
    QFile(File("L0\r\n")).rename(chosen);
    QFileDialog* dialog = p->form.OpenDialog1;
    QStringList filters;
    QString directory;
    // Records the dialog's filters and folder, then rejects it as a cancel would.
    auto cancel = [&] {
        filters = dialog->nameFilters();
        directory = dialog->directory().absolutePath();
        dialog->reject();
    };
    // The click runs the dialog and returns only after it closes, so the cancel is scheduled
    // beforehand to run from inside the dialog's loop.
    QTimer::singleShot(50, cancel);
    p->form.Button[6]->click();
    EXPECT_EQ(filters, QStringList({"*.log", "Все файлы (*)"}));
    EXPECT_EQ(directory, QDir(documents.path()).absolutePath());
    EXPECT_EQ(Mode(), "work");
    EXPECT_TRUE(p->form.Timer1.isActive());
    EXPECT_EQ(Sent(), "");

    QTimer::singleShot(50, [&] {
        // Types the path into the dialog's file name field and presses Return to accept it.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(chosen);
        QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    });
    QTimer::singleShot(10000, dialog, &QDialog::reject);  // failed, but the suite goes on
    p->form.Button[6]->click();
    // The file's content in Memo2 proves the chosen file was loaded.
    EXPECT_EQ(p->form.Memo2->toPlainText(), "L0\n") << "the chosen file was taken";
    QTimer::singleShot(50, cancel);
    p->form.Button[6]->click();
    EXPECT_EQ(directory, QFileInfo(chosen).absolutePath());

    // A program started later remembers it; a folder gone since sends it to the documents.
    Program later(QStringList{}, Program::Options{false, folder.path()});
    // A second Program reads the remembered folder from user settings, so its dialog starts there
    // too.
    dialog = later.form.OpenDialog1;
    QTimer::singleShot(50, cancel);
    later.form.Button[6]->click();
    EXPECT_EQ(directory, QFileInfo(chosen).absolutePath());
    // Once that folder is gone, the dialog falls back to the documents folder.
    QDir(QFileInfo(chosen).absolutePath()).removeRecursively();
    QTimer::singleShot(50, cancel);
    later.form.Button[6]->click();
    EXPECT_EQ(directory, QDir(documents.path()).absolutePath());
}
