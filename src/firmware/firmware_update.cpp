/*
 * Drives a firmware upload as a small state machine held in s.LinkMode. StartUpdate loads and
 * shows the file's lines and sends the update command. HandleFirmwareReply reads each boot loader
 * reply and moves the mode through begin, erase, update and work, and each acknowledgement
 * advances s.FirmwareLineIndex and sends the newly prepared s.FirmwareLineOut. Timer4, started
 * after each acknowledgement, resends the current line on timeout; Button8, shown after a flash or
 * checksum error, resends it by hand. Timer1 is stopped for the upload and restarted only when the
 * loader reports completion.
 */
#include "firmware/firmware_update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/program.h"
#include "app/user_settings.h"
#include "formats/device_fields.h"
#include "formats/firmware_file.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/message_box.h"

using line_fields::BeginsWith;

FirmwareUpdate::FirmwareUpdate(Program& program) : program(program) {
    TForm1& f = program.form;
    // Button6 is the context object of all three connections, so they end when that widget is
    // destroyed.
    QObject::connect(f.Button[6], &QPushButton::clicked, f.Button[6], [this] { Button6Click(); });
    QObject::connect(f.Button[8], &QPushButton::clicked, f.Button[8], [this] { Button8Click(); });
    QObject::connect(&f.Timer4, &QTimer::timeout, f.Button[6], [this] { Timer4Timer(); });
}

void FirmwareUpdate::Button6Click() {
    // Firmware files come from wherever the user keeps them; the executable's folder of
    // an installed program (/usr/bin) is never it.
    QString folder = UserSettings().value(FirmwareFolderKey).toString();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = DocumentsFolder();
    QString path = AskExistingFile(program.form.OpenDialog1, folder);
    if (path.isEmpty())
        return;
    // Remembers the chosen file's folder for the next dialog.
    UserSettings().setValue(FirmwareFolderKey, QFileInfo(path).absolutePath());
    StartUpdate(path);
}

bool FirmwareUpdate::StartUpdate(const QString& path) {
    TForm1& f = program.form;
    RuntimeState& s = program.state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessage(&f, "Не удалось прочитать файл прошивки " + path + ": " + file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    formats::FirmwareFile firmware =
        formats::ParseFirmwareFile(std::string_view(bytes.constData(), bytes.size()));
    // A refused file leaves the lines, index and link mode of any earlier upload as they were.
    if (firmware.tooLong) {
        ShowMessage(&f, formats::FirmwareRefusal(*firmware.tooLong, path));
        return false;
    }
    FirmwareLines = std::move(firmware.lines);
    QString memo;
    for (const std::string& line : FirmwareLines)
        memo += QString::fromLatin1(line.c_str()) + "\n";
    f.Memo2->setPlainText(memo);

    // An empty file keeps the gauge's old maximum and prepares the SentLine of an empty string.
    if (!FirmwareLines.empty())
        f.CGauge1->SetMaximum(static_cast<int>(FirmwareLines.size()));
    s.FirmwareLineIndex = 0;
    f.CGauge1->SetPosition(0);
    std::string first = FirmwareLines.empty() ? std::string() : FirmwareLines[0];
    s.FirmwareLineOut = formats::SentLine(first);
    f.Label[34]->setText(QString::fromLatin1(first.c_str()));
    // Timer4 is not started here; the resend timer first starts with the first acknowledgement.
    f.Timer1.stop();
    s.LinkMode = "begin";
    Send("CM_FIRMWAREUPDATE\r\n");
    Send("CM_FIRMWAREUPDATE\r\n");
    return true;
}

bool FirmwareUpdate::AdvanceFirmwareLine() {
    RuntimeState& s = program.state;
    ++s.FirmwareLineIndex;
    // Past the last line the index stays incremented and s.FirmwareLineOut keeps the previous
    // line, which Acknowledged then sends again.
    if (s.FirmwareLineIndex >= static_cast<int32_t>(FirmwareLines.size()))
        return false;
    const std::string& line = FirmwareLines[s.FirmwareLineIndex];
    program.form.CGauge1->SetPosition(s.FirmwareLineIndex);
    program.form.Label[34]->setText(QString::fromLatin1(line.c_str()));
    s.FirmwareLineOut = formats::SentLine(line);
    return true;
}

void FirmwareUpdate::Send(const std::string& text) {
    program.link.SendCommand(text);
}

void FirmwareUpdate::Acknowledged() {
    // Stopping and restarting Timer4 makes its timeout count from this send.
    program.form.Timer4.stop();
    AdvanceFirmwareLine();
    Send(program.state.FirmwareLineOut);
    program.form.Timer4.start();
}

void FirmwareUpdate::HandleFirmwareReply(const std::string& line) {
    RuntimeState& s = program.state;
    TForm1& f = program.form;
    // The CR is dropped only for display; the BeginsWith checks see the raw line.
    std::string shown =
        !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    f.Label[34]->setText(QString::fromLatin1(shown.c_str()));
    // The checks are independent ifs, not a chain, so a reply matching several prefixes runs each
    // matching action.
    if (BeginsWith(line, "THIS IS A COMMAND \"UPDATE\"!!!"))
        Send(s.FirmwareLineOut);
    if (BeginsWith(line, "BeginOfStr not"))
        Send(s.FirmwareLineOut);
    if (BeginsWith(line, "FlashOK"))
        Acknowledged();
    if (BeginsWith(line, "FlashError")) {
        f.Timer4.stop();
        f.Button[8]->show();
    }
    if (BeginsWith(line, "UpdateTerminate"))
        f.Timer4.stop();
    if (BeginsWith(line, "CheckSumOK"))
        Acknowledged();
    if (BeginsWith(line, "ErrorCheckSum")) {
        f.Timer4.stop();
        f.Button[8]->show();
    }
    // Acts only in begin. "USART2 is ready." does the same from begin and also moves erase on to
    // update, while EraseOK sets update from any mode.
    if (BeginsWith(line, "I has received a line") && s.LinkMode == "begin") {
        s.LinkMode = "erase";
        Send("erase\r\n");
    }
    if (BeginsWith(line, "USART2 is ready.")) {
        if (s.LinkMode == "begin") {
            s.LinkMode = "erase";
            Send("erase\r\n");
        } else if (s.LinkMode == "erase") {
            s.LinkMode = "update";
            Send("update\r\n");
        }
    }
    if (BeginsWith(line, "EraseOK")) {
        s.LinkMode = "update";
        Send("update\r\n");
    }
    if (BeginsWith(line, "DecriptOK")) {
        // Moves the gauge one step past its current position.
        f.CGauge1->SetPosition(f.CGauge1->Position() + 1);
        f.Label[34]->setText("Прошивка обновлена");
        s.LinkMode = "work";
        f.Timer4.stop();
        f.Timer1.start();
        f.Button[8]->hide();
    }
}

void FirmwareUpdate::Timer4Timer() {
    Send(program.state.FirmwareLineOut);
}

void FirmwareUpdate::Button8Click() {
    RuntimeState& s = program.state;
    program.form.Timer1.stop();
    s.LinkMode = "update";
    --s.FirmwareLineIndex;
    AdvanceFirmwareLine();
    Send(s.FirmwareLineOut);
}
