/*
 * Turns cycle logs into the book's rows. ImportLog looks the log up by its BookPath; a row with
 * the same size and whole-second change time is skipped, or only given the pack. Otherwise the log
 * is loaded, its figures computed, and CycleOf and PairRows build what RecordCycle writes. The
 * outcome tells whether the book or the log stood in the way.
 */
#include "book/book_import.h"

#include <QDir>
#include <QFileInfo>

#include "report/report_log.h"

namespace book {
namespace {

// File times as the book keeps them: whole seconds.
QDateTime Seconds(const QDateTime& time) {
    // Without dropping the milliseconds, an unchanged log would compare as changed against the
    // stored time and be recorded again on every import.
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch());
}

}  // namespace

std::vector<PairRow> PairRows(const report::PackFigures& pack) {
    std::vector<PairRow> rows;
    for (const report::PairFigures& p : pack.pairs) {
        PairRow row;
        row.pair = p.pair;
        row.capacity = p.capacity;
        row.reachedVoltage = p.reachedVoltage;
        row.sharePercent = p.sharePercent;
        row.resistance = p.resistance;
        row.startVoltage = p.startVoltage;
        row.lowestVoltage = p.lowestVoltage;
        row.endVoltage = p.endVoltage;
        row.replace = p.replace;
        rows.push_back(row);
    }
    return rows;
}

Cycle CycleOf(const report::LoadedLog& log, const report::PackFigures& pack,
              const report::Thresholds& thresholds) {
    QFileInfo file(log.path);
    Cycle c;
    c.logPath = BookPath(log.path);
    c.kind = log.kind == report::CycleKind::Charge ? Kind::Charge : Kind::Discharge;
    c.model = log.model;
    c.started = log.start;
    c.logModified = Seconds(file.lastModified());
    c.ended = c.logModified;
    c.qMah = pack.lastCapacity;
    c.pairs = log.pairCount;
    c.residualVoltage = thresholds.residualVoltage;
    c.capacityShare = thresholds.capacityShare;
    c.resistanceFactor = thresholds.resistanceFactor;
    c.logSize = file.size();
    return c;
}

QString BookPath(const QString& path) {
    QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so a missing log still gets an
    // absolute path as its key.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

ImportOutcome ImportLog(Store& store, const QString& path, const report::Thresholds& thresholds,
                        std::optional<qint64> packId) {
    ImportOutcome out;
    out.path = path;
    QFileInfo file(path);
    if (std::optional<Cycle> known = store.CycleByPath(BookPath(path));
        known && known->logSize == file.size() &&
        known->logModified == Seconds(file.lastModified())) {
        out.cycle = *known;
        out.result = ImportOutcome::Result::Skipped;
        // Only a row without a pack takes one; a pack the row already has is kept even when
        // another is asked for.
        if (packId && !known->packId) {
            if (Failure f = store.AssignCycle(known->id, packId)) {
                out.result = ImportOutcome::Result::Failed;
                out.message = f.message;
                out.bookFailure = true;
                return out;
            }
            out.cycle.packId = packId;
            out.result = ImportOutcome::Result::Assigned;
        }
        return out;
    } else if (store.lastReadFailure()) {
        out.message = store.lastReadFailure().message;
        out.bookFailure = true;
        return out;
    }
    report::LoadedLog log = report::LoadLog(path);
    // Result stays Failed with bookFailure false: the log itself is to blame.
    if (!log.error.isEmpty()) {
        out.message = log.error;
        return out;
    }
    const report::PackFigures pack = report::ComputeFigures(log, thresholds);
    out.cycle = CycleOf(log, pack, thresholds);
    out.cycle.packId = packId;
    // Asked before RecordCycle writes, so Updated means a changed log replaced its earlier row.
    bool before = store.CycleByPath(out.cycle.logPath).has_value();
    if (Failure f = store.RecordCycle(out.cycle, PairRows(pack))) {
        out.message = f.message;
        out.bookFailure = true;
        return out;
    }
    // Set only on the returned copy, after the record is written.
    out.cycle.toReplace = static_cast<int>(pack.toReplace.size());
    out.result = before ? ImportOutcome::Result::Updated : ImportOutcome::Result::Recorded;
    return out;
}

QStringList LogsIn(const QString& folder) {
    QDir dir(folder);
    QStringList logs;
    // Name filters match any case: "DC 1.LOG" is a log too.
    for (const QString& name : dir.entryList({"*.log"}, QDir::Files, QDir::Name))
        logs << dir.filePath(name);
    return logs;
}

}  // namespace book
