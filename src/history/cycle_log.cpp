#include "history/cycle_log.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <cmath>

#include "app/install_paths.h"
#include "app/program.h"
#include "formats/cycle_log_format.h"
#include "platform/numtext/numtext.h"

namespace {

const char* ModelWord(int ecuModel, Edition edition) {
    static const char* words[] = {"",     "Akva ",   "Fielder ", "Prius ", "Voxy ",
                                  "Sai ", "GS450h ", "Crown ",   "Camry ", "NX300h "};
    // The earlier edition has no word for the NX300h (code 9).
    const int lastKnown = edition == Edition::Earlier ? 8 : 9;
    return ecuModel >= 0 && ecuModel <= lastKnown ? words[ecuModel] : "";
}

// Days since 1899-12-30, the date-time the cycle start is kept in.
double DaysOf(const QDateTime& moment) {
    QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), moment.timeSpec());
    return epoch.msecsTo(moment) / 86400000.0;
}

}  // namespace

CycleLog::CycleLog(Program& program) : program(program), file(&program.diskRoom) {
    QObject::connect(&program.form.Timer2, &QTimer::timeout, &program.form,
                     [this] { Timer2Timer(); });
    program.form.StatusBar1->SetPanelToolTip(
        3, "Папка LOG-файлов: " + QDir::toNativeSeparators(Folder()));
}

CycleLog::~CycleLog() = default;

QString CycleLog::Folder() const {
    return program.options.logFolder.isEmpty() ? DefaultLogFolder() : program.options.logFolder;
}

std::string CycleLog::DataLine() const {
    const RuntimeState& s = program.state;
    formats::LogLineValues values;
    values.capacity = s.CapacityMah;
    values.current = s.PackCurrent;
    values.acc = s.AccVoltage;
    values.seconds = s.CycleSeconds;
    values.pairs = std::clamp(s.PairCount, 0, MaxPairs);
    values.sensors = std::clamp(s.SensorCount, 0, MaxSensors);
    std::copy(s.PairVoltage.begin(), s.PairVoltage.begin() + values.pairs + 1,
              values.pairVoltage.begin());
    std::copy(s.SensorTemperature.begin(), s.SensorTemperature.begin() + values.sensors + 1,
              values.temperature.begin());
    return formats::LogDataLine(values);
}

void CycleLog::Timer2Timer() {
    RuntimeState& s = program.state;
    const auto now = program.options.clock();
    const TickSpan span = TickMilliseconds(now);
    s.SampleTicks += samplesPerTick;
    s.CycleSeconds = s.SampleTicks / 10;
    PaceTicks();
    NoteUncounted(span);
    if (s.CycleMode == 0)
        return;
    // A line from a measurement no line has followed for a second would show a current
    // that no longer flows: the log waits for the next line that arrives.
    const auto last = program.measurement.LastLineAt();
    const bool fresh = last && now - *last <= Measurement::LineCovers;
    bool logDue = double(s.CapacityMah) - s.LastLoggedCapacity >= 10 || s.LastLoggedCapacity == -1;
    if (logDue && fresh && s.LogFileHandle > 0) {
        WriteLine(DataLine());  // a line that cannot be written is skipped; panel 3 says so
        s.LastLoggedCapacity = s.CapacityMah;
    }
    // A late or merged timer tick still counts all the charge moved since the last one,
    // so a busy main thread does not under-count the capacity.
    long double added =
        static_cast<long double>(s.PackCurrent) * span.covered * (1.0L / 60) * (1.0L / 60);
    s.CapacityMah = static_cast<float>(s.CapacityMah + added);
    bool chartDue =
        double(s.CapacityMah) - s.LastChartedCapacity >= 10 || s.LastChartedCapacity == 0;
    if (chartDue && s.PackCurrent != 0)
        ChartPoints();
}

void CycleLog::NoteUncounted(const TickSpan& span) {
    if (program.state.CycleMode != 0 && span.covered < span.elapsed) {
        uncountedMs += span.elapsed - span.covered;
        return;
    }
    // The gap is over: lines arrive again, or the cycle no longer runs.
    if (uncountedMs >= MinReportedGapMs)
        program.cycle.ChargeNotCounted(static_cast<double>(uncountedMs) / 1000);
    uncountedMs = 0;
}

void CycleLog::PaceTicks() {
    const RuntimeState& s = program.state;
    int samples = s.PortHandle == ClosedPortHandle && s.CycleMode == 0 ? 2 : 1;
    if (samples == samplesPerTick)
        return;
    samplesPerTick = samples;
    program.form.Timer2.setInterval(samples * SampleMs);
}

CycleLog::TickSpan CycleLog::TickMilliseconds(std::chrono::steady_clock::time_point now) {
    using Ms = std::chrono::duration<long double, std::milli>;
    const auto from = previousTick.value_or(now - std::chrono::milliseconds(SampleMs));
    previousTick = now;
    // The analyzer drops its load a second after the commands stop: the current of a line
    // flows at most that long after it arrived, and no charge counts that no line vouches
    // for, however late the tick.
    const long double elapsed = std::max(0.0L, Ms(now - from).count());
    return {elapsed, program.measurement.CoveredMilliseconds(from, now)};
}

void CycleLog::ChartPoints() {
    RuntimeState& s = program.state;
    long long mah = numtext::WholePart(s.CapacityMah);
    QString label = QString::number(mah / 10 * 10);
    Chart* chart = program.form.Chart3();
    for (int k = 1; k <= s.PairCount && k <= MaxPairs; ++k) {
        chart::Series& series = chart->SeriesAt(k - 1);
        series.Add(s.PairVoltage[k], label, series.Color());
    }
    s.LastChartedCapacity = s.CapacityMah;
}

void CycleLog::OpenCycleLog(Kind kind) {
    RuntimeState& s = program.state;
    QDateTime now = QDateTime::currentDateTime();
    s.CycleStartTime = DaysOf(now);
    QString stamp = now.toString("yyyy.MM.dd HHmmss");
    QString prefix = kind == Kind::Discharge ? "DC " : "CH ";
    QString name = prefix + stamp + ".log";
    shownName = name;
    journalFailure.clear();
    packLabel.clear();
    ShowWriteState({});
    QDir folder(Folder());
    folder.mkpath(".");  // the documents folder of an installed program may not have it yet
    s.LogFileName = folder.filePath(name).toStdString();
    header = std::string(kind == Kind::Discharge ? "Discharging " : "Charging ") +
             ModelWord(s.EcuModel, program.options.edition) + stamp.toStdString() + "\r\n";
    headerWritten = false;

    // Created afresh (an earlier file of the same name is replaced), the header written,
    // then reopened for appending; other programs may read it meanwhile.
    bool created = file.Create(QString::fromStdString(s.LogFileName));
    s.LogFileHandle = created ? file.Handle() : -1;
    if (s.LogFileHandle <= 0) {
        ShowWriteState(file.Failure());
        file.Close();
        return;
    }
    headerWritten = WriteWhole(header);
    file.Close();
    OpenForAppend();
    program.book.CycleLogOpened(kind == Kind::Discharge, now);
}

void CycleLog::ReopenCycleLog() {
    const RuntimeState& s = program.state;
    if (s.LogFileHandle > 0 || header.empty())
        return;
    QFileInfo existing(QString::fromStdString(s.LogFileName));
    headerWritten = existing.exists() && existing.size() > 0;
    if (OpenForAppend() && !headerWritten)
        headerWritten = WriteWhole(header);
}

bool CycleLog::OpenForAppend() {
    RuntimeState& s = program.state;
    bool opened = file.OpenForAppend(QString::fromStdString(s.LogFileName));
    s.LogFileHandle = opened ? file.Handle() : -1;
    if (!opened)
        ShowWriteState(file.Failure());
    return opened;
}

bool CycleLog::WriteLine(const std::string& line) {
    if (!headerWritten && !(headerWritten = WriteWhole(header)))
        return false;
    return WriteWhole(line);
}

bool CycleLog::WriteWhole(const std::string& line) {
    bool written = file.WriteWhole(line);
    ShowWriteState(file.Failure());
    return written;
}

void CycleLog::ShowWriteState(const QString& failure) {
    const bool changed = failure != logFailure;
    logFailure = failure;
    ShowPanel();
    if (changed)
        program.cycle.LogWriteStateChanged(failure);
}

void CycleLog::ShowJournalState(const QString& failure) {
    journalFailure = failure;
    ShowPanel();
}

void CycleLog::ShowPack(const QString& label) {
    packLabel = label;
    ShowPanel();
}

void CycleLog::ShowBookWaiting(int count) {
    bookWaiting = count;
    ShowPanel();
}

void CycleLog::ShowPanel() {
    QString text = "LOG-файл: " + shownName;
    if (!packLabel.isEmpty())
        text += " — пакет «" + packLabel + "»";
    if (bookWaiting > 0)
        text += " — ждут отправки на сервер картотеки: " + QString::number(bookWaiting);
    if (!logFailure.isEmpty())
        text += " — не записывается: " + logFailure;
    else if (!journalFailure.isEmpty())
        text += " — журнал событий не записывается: " + journalFailure;
    if (text == shownText)
        return;
    shownText = text;
    program.form.StatusBar1->SetPanelText(3, text);
}

QString CycleLog::HeaderModelWord(int ecuModel, Edition edition) {
    return QString(ModelWord(ecuModel, edition)).trimmed();
}

void CycleLog::TakeUpCycleLog(const UnfinishedCycle& cycle) {
    RuntimeState& s = program.state;
    file.Close();
    if (QFileInfo(cycle.log).size() != cycle.wholeBytes)
        QFile::resize(cycle.log, cycle.wholeBytes);
    s.LogFileName = cycle.log.toStdString();
    s.LogFileHandle = 0;  // opened for appending when the cycle goes on
    header = cycle.header.toStdString() + "\r\n";
    headerWritten = true;
    shownName = QFileInfo(cycle.log).fileName();
    journalFailure.clear();
    ShowPanel();
    program.book.CycleLogTakenUp(cycle.log);
    s.CapacityMah = static_cast<float>(cycle.mah);
    s.LastLoggedCapacity = s.CapacityMah;
    s.LastChartedCapacity = s.CapacityMah;
}

void CycleLog::CloseCycleLog() {
    RuntimeState& s = program.state;
    file.Close();
    s.LogFileHandle = 0;
}
