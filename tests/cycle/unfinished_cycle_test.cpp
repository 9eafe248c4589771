// A discharge whose program is killed (SIGKILL), or whose log is left with a tail of zero
// bytes as a power cut leaves it: the program started again says so, and the cycle goes
// on in the same log, its capacity continuing from the last record, with no second header.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "cycle/cycle_journal.h"
#include "cycle/unfinished_cycle.h"
#include "platform/session/autostart.h"
#include "support/program_fixture.h"

namespace {

class RestartTest : public ProgramTest {
  protected:
    // A discharge written by a program killed in the middle of it; its log's path.
    QString KilledDischarge() {
        QProcess child;
        child.start(VANDREL_LOGGING_CHILD_PATH, {logs->path()});
        EXPECT_TRUE(child.waitForStarted(5000));
        EXPECT_TRUE(child.waitForReadyRead(15000)) << "the child starts its discharge";
        WaitUntil([] { return false; }, 200);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(5000);
        const QStringList found = QDir(logs->path()).entryList({"*.log"});
        EXPECT_EQ(found.size(), 1);
        return found.isEmpty() ? QString() : QDir(logs->path()).filePath(found[0]);
    }
    void Restart() {
        p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                      Program::Options{false, logs->path(), SteppingClock()});
    }
    // The same pack as the killed program's, at rest.
    void AquaAtRest() {
        PretendPortOpen();
        Line(Measurement("Akva", 10, 4, 15.0));
        Line(Measurement("Akva", 10, 4, 15.0));
    }
    // Sampling ticks at 36 A (1 mAh a tick), lines arriving.
    void Discharge(int ticks) {
        p->state.PackCurrent = 36;
        for (int i = 0; i < ticks; ++i) {
            p->measurement.LineArrived();
            p->log.Timer2Timer();
        }
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static long long LastQ(const QByteArray& log) {
        QList<QByteArray> lines = log.split('\n');
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (line->startsWith("Q="))
                return line->mid(2, line->indexOf(' ') - 2).toLongLong();
        }
        return -1;
    }
    QStringList Events(const QString& log) const {
        QStringList events;
        for (const QString& line : ReadJournal(log))
            events << line.section(' ', 3);
        return events;
    }
    QString Reason() const { return p->form.Label[16]->text(); }
};

}  // namespace

// Killed, or with a tail of zero bytes: «Продолжить разряд» goes on in the same log.
TEST_F(RestartTest, ContinueGoesOnInTheSameLog) {
    for (bool zeroTail : {false, true}) {
        SCOPED_TRACE(zeroTail ? "a tail of zero bytes" : "killed");
        SetUp();
        const QString log = KilledDischarge();
        ASSERT_FALSE(log.isEmpty());
        const long long lastQ = LastQ(Read(log));
        ASSERT_GT(lastQ, 0);
        if (zeroTail) {
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(QByteArray(8192, '\0'));
        }
        Restart();
        const QString name = QFileInfo(log).fileName();
        EXPECT_TRUE(Reason().startsWith("Цикл не завершён: " + name + ", Q=" +
                                        QString::number(lastQ) + " мАч, последняя строка в "))
            << Reason().toStdString();
        EXPECT_TRUE(Reason().endsWith("; «Продолжить разряд» продолжит его"))
            << Reason().toStdString();
        EXPECT_EQ(Caption(2), "Продолжить разряд");
        EXPECT_EQ(Caption(5), "Стоп");
        EXPECT_EQ(p->state.CapacityMah, lastQ);

        AquaAtRest();
        p->form.Button[2]->click();
        ASSERT_EQ(p->state.CycleMode, 1);
        EXPECT_EQ(QString::fromStdString(p->state.LogFileName), log);
        Discharge(25);
        const QByteArray text = Read(log);
        EXPECT_FALSE(text.contains('\0')) << "the zero bytes are cut off";
        EXPECT_EQ(text.count("Discharging "), 1) << "no second header";
        EXPECT_TRUE(text.startsWith("Discharging Akva "));
        EXPECT_GE(LastQ(text), lastQ + 20) << "the capacity goes on from the last record";
        const QStringList events = Events(log);
        ASSERT_GE(events.size(), 3);
        EXPECT_TRUE(
            events.filter("Программа запущена снова: разряд не завершён, последняя строка в ")
                .size() == 1)
            << events.join('\n').toStdString();
        EXPECT_TRUE(events.contains("Продолжен разряд")) << events.join('\n').toStdString();
        p->form.Button[5]->click();
        p->form.Button[5]->click();  // Стоп: the cycle has its end now
        Restart();
        EXPECT_EQ(Caption(2), "Разряд") << "nothing to take up after «Стоп»";
        EXPECT_EQ(Reason(), "");
    }
}

// With the resume box on, a program started within 15 minutes of the last line goes on by
// itself when the same pack is there at rest; later than that, or with another pack, not.
TEST_F(RestartTest, ContinuesByItselfWithinFifteenMinutes) {
    struct Case {
        const char* what;
        int ageMinutes;
        const char* model;
        int pairs;
        bool resumes;
    } cases[] = {{"recent, same pack", 0, "Akva", 10, true},
                 {"20 minutes old", 20, "Akva", 10, false},
                 {"another pack", 0, "Voxy", 14, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const QString log = KilledDischarge();
        if (c.ageMinutes) {
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * c.ageMinutes),
                                      QFileDevice::FileModificationTime));
        }
        UserSettings().setValue(CycleController::ResumeAfterGlitchKey, true);
        Restart();
        PretendPortOpen();
        Line(Measurement(c.model, c.pairs, 4, 15.0));
        Line(Measurement(c.model, c.pairs, 4, 15.0));
        for (int i = 0; i < 3; ++i) {
            Line(Measurement(c.model, c.pairs, 4, 15.0));
            p->link.Timer1Timer();
        }
        EXPECT_EQ(p->state.CycleMode, c.resumes ? 1 : 0);
        EXPECT_EQ(Events(log).contains("Разряд продолжен после перезапуска программы"), c.resumes)
            << Events(log).join('\n').toStdString();
        if (c.resumes) {
            EXPECT_EQ(QString::fromStdString(p->state.LogFileName), log);
        }
    }
}

// The settings page's «Запускать вместе с сеансом»: off by default; on, an autostart entry
// that starts this program, its path quoted; off again, no entry.
TEST_F(RestartTest, AutostartEntry) {
    QCheckBox* box = p->form.AutostartBox;
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked());
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          "/autostart/vandrel.desktop";
    box->click();
    const QByteArray text = Read(entry);
    EXPECT_TRUE(
        text.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"))
        << text.toStdString();
    Restart();
    EXPECT_TRUE(p->form.AutostartBox->isChecked()) << "read back at the next start";
    p->form.AutostartBox->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(autostart::DesktopEntry("/opt/my \"v\" $x\\y%").section('\n', 3, 3),
              "Exec=\"/opt/my \\\\\"v\\\\\" \\\\$x\\\\\\\\y%%\"");
}
