#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "cycle/cycle_journal.h"
#include "support/helpers.h"
#include "support/program_fixture.h"
#include "support/unprivileged.h"

namespace {

// The events of a journal, each checked for its form: the local time, "Q=" with a whole
// number, the event, CR LF; the whole file made of such lines.
struct Event {
    long long q;
    QString text;
};

std::vector<Event> ReadEvents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << "the last line is whole";
    static const QRegularExpression form(R"(^\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d Q=(\d+) (\S.*)$)");
    std::vector<Event> events;
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    for (const QByteArray& raw : lines) {
        EXPECT_TRUE(raw.endsWith('\r')) << raw.toStdString();
        QString line = QString::fromUtf8(raw.chopped(1));
        QRegularExpressionMatch match = form.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        if (match.hasMatch())
            events.push_back({match.captured(1).toLongLong(), match.captured(2)});
    }
    return events;
}

// The events' texts, without the stop limits written after each start and resume.
std::vector<QString> Texts(const std::vector<Event>& events) {
    std::vector<QString> texts;
    for (const Event& e : events) {
        if (!e.text.startsWith("Пределы: "))
            texts.push_back(e.text);
    }
    return texts;
}

}  // namespace

class JournalTest : public ProgramTest {
  protected:
    void Identified(const std::string& model = "Voxy", int pairs = 14, double volts = 15.0) {
        Line(Measurement(model, pairs, 4, volts));
        Line(Measurement(model, pairs, 4, volts));
    }
    // Sampling ticks at `amperes` until the capacity has grown by `mah`.
    void Move(float mah, float amperes = 25) {
        RuntimeState& s = p->state;
        s.PackCurrent = amperes;
        float until = s.CapacityMah + mah;
        for (int i = 0; i < 100000 && s.CapacityMah < until; ++i) {
            p->measurement.LineArrived();
            p->log.Timer2Timer();
        }
    }
    QString JournalPath() const {
        return JournalPathOf(QString::fromStdString(p->state.LogFileName));
    }
    std::vector<Event> Events() const { return ReadEvents(JournalPath()); }
    QString Panel3() const { return p->form.StatusBar1->PanelText(3); }
};

// A night as it goes: start, pause, resume, a halt by a limit on a received line, «Стоп».
// The journal holds each event once, in order, with the capacity of its moment; the log
// beside it keeps its own format.
TEST_F(JournalTest, ScriptedNightInOrderAndWhole) {
    PretendPortOpen();
    Identified();
    p->form.Button[2]->click();
    EXPECT_EQ(JournalPath(), QString::fromStdString(p->state.LogFileName).chopped(4) + ".events");
    Move(123);
    p->form.Button[5]->click();  // Пауза
    p->form.Button[2]->click();  // Продолжить разряд
    Move(40);
    Line(Measurement("Voxy", 14, 4, 17.3));  // above the pair maximum
    ASSERT_EQ(Caption(2), "Продолжить разряд");
    p->form.Button[5]->click();  // Стоп

    auto events = Events();
    std::erase_if(events, [](const Event& e) { return e.text.startsWith("Пределы: "); });
    // The halt by a limit wrote the discharge's report; the journal names its files.
    const QString report =
        QFileInfo(QString::fromStdString(p->state.LogFileName)).completeBaseName();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_TRUE(events[4].text.startsWith("Отчёт: " + report + ".pdf"))
        << events[4].text.toStdString();
    events.erase(events.begin() + 4);
    EXPECT_EQ(
        Texts(events),
        (std::vector<QString>{"Начат разряд, ECU Voxy", "Пауза", "Продолжен разряд",
                              "Остановлен: Достигнуто максимальное напряжение на паре 1", "Стоп"}));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].q, 0);
    EXPECT_GE(events[1].q, 123);
    EXPECT_EQ(events[2].q, events[1].q);
    EXPECT_GE(events[3].q, events[1].q + 40);
    EXPECT_EQ(events[4].q, events[3].q);

    QFile log(QString::fromStdString(p->state.LogFileName));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    for (const QByteArray& line : log.readAll().split('\n').mid(1)) {
        EXPECT_TRUE(line.isEmpty() || line.startsWith("Q=")) << "the log holds data lines only";
    }
}

// The link lost and back, a new model under the cycle, a lost battery ECU, and the program
// closed while a cycle is open; a charge started afresh begins a journal of its own.
TEST_F(JournalTest, LinkModelLostEcuAndProgramClose) {
    PretendPortOpen();
    Identified();
    p->form.Button[2]->click();
    const QString first = JournalPath();
    p->link.PortClose();
    p->link.Timer1Timer();  // the closed-port tick interrupts the discharge
    PretendPortOpen();
    Identified();
    p->cycle.CycleTick();
    p->cycle.CycleTick();
    p->form.Button[5]->click();  // the interrupted cycle ends with «Пауза»
    p->form.Button[4]->click();  // a fresh charge
    ASSERT_NE(JournalPath(), first);
    Line(Measurement("Akva", 10, 4, 15.0));  // another model: the charge is interrupted
    p->form.Button[5]->click();
    Identified("Akva", 10);
    p->form.Button[4]->click();  // a fresh charge on it
    p->state.EcuSilenceTicks = 20;
    Line("Communication with the HV controller");
    const QString last = JournalPath();
    p->FormClose();

    EXPECT_EQ(Texts(ReadEvents(first)),
              (std::vector<QString>{"Начат разряд, ECU Voxy", "Связь потеряна, разряд прерван",
                                    "Разряд не продолжится: «Продолжать цикл после обрыва "
                                    "связи» выключено",
                                    "Связь восстановлена, ECU Voxy",
                                    "Пауза: прерванный разряд не продолжится",
                                    "Не завершён: начат новый заряд"}));
    EXPECT_EQ(Texts(ReadEvents(last)),
              (std::vector<QString>{"Начат заряд, ECU Aqua", "Пауза: HV Battery ECU не подключён",
                                    "Программа закрыта во время цикла"}));
}

// At each start and resume the journal says which stop limits hold and whether the cycle
// goes on by itself after a lost link.
TEST_F(JournalTest, StopLimitsAtEachStartAndResume) {
    PretendPortOpen();
    Identified();
    p->state.PairStopEnabled[3] = false;
    p->form.Button[2]->click();
    p->form.ResumeAfterGlitchBox->setChecked(true);
    p->form.Button[5]->click();  // Пауза
    p->form.Button[2]->click();  // Продолжить разряд
    std::vector<QString> limits;
    for (const Event& e : Events()) {
        if (e.text.startsWith("Пределы: "))
            limits.push_back(e.text);
    }
    ASSERT_EQ(limits.size(), 2u);
    const QString total = QString::number(p->state.MinTotalVoltage, 'g', 6).replace('.', ',');
    EXPECT_TRUE(
        limits[0].startsWith("Пределы: пара ≥ 11,2 В, сумма ≥ " + total + " В, пара ≤ 17,2 В, "))
        << limits[0].toStdString();
    for (const char* part : {", t ≤ 60 °C, разряд ≤ 6500 мАч, ток ≥ 1 А, пары без остановки: 3;"})
        EXPECT_TRUE(limits[0].contains(part)) << limits[0].toStdString();
    EXPECT_TRUE(limits[0].endsWith("; продолжение после обрыва связи выключено"));
    EXPECT_TRUE(limits[1].endsWith("; продолжение после обрыва связи включено"));
}

// «Связь потеряна» carries the time of the last line received, not of the watchdog's close.
TEST_F(JournalTest, LinkLostIsStampedWithTheLastLine) {
    PretendPortOpen();
    Identified();
    p->form.Button[2]->click();
    const QDateTime before = QDateTime::currentDateTime();
    Line(Measurement("Voxy", 14, 4, 15.0));
    const QDateTime after = QDateTime::currentDateTime();
    WaitUntil([] { return false; }, 2100);
    p->link.PortClose();
    QStringList lines =
        ReadJournal(QString::fromStdString(p->state.LogFileName)).filter(" Связь потеряна");
    ASSERT_EQ(lines.size(), 1);
    const QDateTime stamp = QDateTime::fromString(lines[0].left(19), "yyyy.MM.dd HH:mm:ss");
    EXPECT_GE(stamp.secsTo(before), -1) << lines[0].toStdString();
    EXPECT_LE(stamp.secsTo(before), 0);
    EXPECT_GE(stamp.secsTo(after), 0);
}

// A log that cannot be opened again when its cycle resumes, and can later: both are events.
TEST_F(JournalTest, LogThatCannotBeWrittenIsAnEvent) {
    PretendPortOpen();
    Identified();
    p->form.Button[2]->click();
    const QString log = QString::fromStdString(p->state.LogFileName);
    for (bool blocked : {true, false}) {
        p->form.Button[5]->click();  // Пауза
        p->link.PortClose();         // which closes the log
        QFile::remove(log);
        if (blocked) {
            ASSERT_TRUE(QDir().mkdir(log)) << "a folder in the log's place";
        } else {
            ASSERT_TRUE(QDir().rmdir(log));
        }
        PretendPortOpen();
        Identified();
        p->cycle.CycleTick();
        p->form.Button[2]->click();  // Продолжить разряд
    }
    auto texts = Texts(Events());
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_TRUE(texts[5].startsWith("LOG-файл не записывается: ")) << texts[5].toStdString();
    texts[5] = "LOG-файл не записывается: …";
    EXPECT_EQ(texts, (std::vector<QString>{"Начат разряд, ECU Voxy", "Пауза", "Связь потеряна",
                                           "Связь восстановлена, ECU Voxy", "Продолжен разряд",
                                           "LOG-файл не записывается: …", "Пауза", "Связь потеряна",
                                           "Связь восстановлена, ECU Voxy", "Продолжен разряд",
                                           "LOG-файл снова записывается"}));
}

// A disk that takes only part of a journal line: nothing of it stays, panel 3 says the
// journal is not written, and the room comes back for the next line.
TEST_F(JournalTest, FullDiskLeavesNoPartialLine) {
    PretendPortOpen();
    Identified();
    p->form.Button[2]->click();
    const QString plain =
        "LOG-файл: " + QFileInfo(QString::fromStdString(p->state.LogFileName)).fileName();
    const qint64 before = QFileInfo(JournalPath()).size();
    p->diskRoom = 20;
    p->form.Button[5]->click();  // Пауза: its line does not fit
    EXPECT_EQ(QFileInfo(JournalPath()).size(), before);
    EXPECT_EQ(*p->diskRoom, 20) << "the cut gives the room back";
    EXPECT_EQ(Panel3(), plain + " — журнал событий не записывается: нет места на диске");
    p->diskRoom.reset();
    p->form.Button[2]->click();
    EXPECT_EQ(Panel3(), plain);
    EXPECT_EQ(Texts(Events()),
              (std::vector<QString>{"Начат разряд, ECU Voxy", "Продолжен разряд"}));
}

// A journal that cannot be made (a folder in its place) leaves the cycle running and says so.
TEST_F(JournalTest, JournalThatCannotBeMadeLeavesTheCycleRunning) {
    PretendPortOpen();
    Identified();
    p->form.Button[2]->click();
    p->form.Button[5]->click();
    p->form.Button[5]->click();  // Стоп
    const QString journal = JournalPath();
    // A folder where the next start within the same second makes its journal.
    ASSERT_TRUE(QFile::remove(journal));
    ASSERT_TRUE(QDir().mkdir(journal));
    p->form.Button[2]->click();
    if (JournalPath() != journal)
        GTEST_SKIP() << "the second changed between the two starts";
    EXPECT_EQ(p->state.CycleMode, 1);
    EXPECT_GT(p->state.LogFileHandle, 0);
    EXPECT_TRUE(Panel3().contains(" — журнал событий не записывается: ")) << Panel3().toStdString();
}

// Made as its users make it (as "nobody" when the tests run as root, whom folder rights
// do not stop): the file follows the user's umask, and a folder the user may not write to
// leaves no journal and says why.
TEST(JournalFile, AsAUserFollowsTheUmaskAndSaysWhenItsFolderIsReadOnly) {
    const std::string writable = unprivileged::MakeFolder("vandrel-journal");
    QTemporaryDir readOnly;
    ASSERT_EQ(chmod(readOnly.path().toLocal8Bit().constData(), 0555), 0);
    std::optional<std::string> answer = unprivileged::AnswerAsUser([&] {
        umask(027);
        CycleJournal made(nullptr), refused(nullptr);
        made.Begin(QString::fromStdString(writable) + "/DC 2026.12.15 064419.log");
        refused.Begin(readOnly.filePath("DC 2026.12.15 064419.log"));
        struct stat info {};
        int mode = stat((writable + "/DC 2026.12.15 064419.events").c_str(), &info) == 0
                       ? static_cast<int>(info.st_mode & 0777)
                       : -1;
        bool refusedFile = QFile::exists(readOnly.filePath("DC 2026.12.15 064419.events"));
        return std::to_string(mode) + " " + (made.Failure().isEmpty() ? "0" : "1") + " " +
               (refused.Failure().isEmpty() ? "0" : "1") + " " + (refusedFile ? "1" : "0");
    });
    std::filesystem::remove_all(writable);
    ASSERT_TRUE(answer) << "the child could not drop root";
    EXPECT_EQ(*answer, std::to_string(0640) + " 0 1 0")
        << "mode, a failure where it could write, a failure and a file where it could not";
}

// A journal that is not one is read only so far: a bounded number of lines, each cut, a
// line without an end included. A long night keeps its end, and says how much came before.
TEST(JournalFile, ReadingIsBoundedAndKeepsTheEnd) {
    QTemporaryDir folder;
    const QString log = folder.filePath("DC 2026.12.15 064419.log");
    long long leftOut = -1;
    EXPECT_TRUE(ReadJournal(log, &leftOut).isEmpty()) << "no journal, no events";
    EXPECT_EQ(leftOut, 0);
    QFile file(JournalPathOf(log));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'x') + "\r\n");
    for (int i = 1; i <= MaxJournalLines + 50; ++i)
        file.write("2026.12.15 06:44:19 Q=" + QByteArray::number(i) + " Пауза\r\n");
    file.write(QByteArray(100000, 'z'));
    file.close();
    QStringList events = ReadJournal(log, &leftOut);
    ASSERT_EQ(events.size(), MaxJournalLines);
    EXPECT_EQ(leftOut, 52) << "the long line and the first 51 events";
    EXPECT_EQ(events[0], "2026.12.15 06:44:19 Q=52 Пауза");
    EXPECT_EQ(events[events.size() - 2], "2026.12.15 06:44:19 Q=10050 Пауза");
    EXPECT_EQ(events.last(), QString(MaxJournalLineLength, 'z'));
}
