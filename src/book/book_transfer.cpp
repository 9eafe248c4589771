/*
 * Copies the whole content of one book into another, empty one. CopyBook first reads everything
 * from the source into Contents with ReadAll, so a failed read writes nothing. Writer then runs
 * inside to.WriteAll. It checks that the target is empty and inserts packs, cycles with their pair
 * figures, and swaps, in that order. Each source id is mapped to the id the target returns. The
 * maps packIds and cycleIds are shared by the steps, which is why packs go first, swaps last, and
 * the per-pack counts are recomputed at the end.
 */
#include "book/book_transfer.h"

#include <QSqlQuery>
#include <QVariant>
#include <map>
#include <vector>

namespace book {
namespace {

// A valid time is stored as ISO text; an invalid one becomes a string-typed null, so the column
// gets NULL.
QVariant Text(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toString(Qt::ISODate))
                          : QVariant(QMetaType::fromType<QString>());
}

// A null QString is bound as '' rather than NULL, so the target never holds both forms of an empty
// text.
QVariant Str(const QString& text) {
    return QVariant(text.isNull() ? QString("") : text);
}

// An absent value is bound as a null of the matching type.
QVariant Value(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

QVariant Value(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<qint64>());
}

// Keeps the pair figures with their cycle, so they are inserted right after the cycle gets its new
// id.
struct CycleCopy {
    Cycle cycle;
    std::vector<PairRow> pairs;
};

// Everything the source book holds, read before the target is touched.
struct Contents {
    std::vector<Pack> packs;
    std::vector<CycleCopy> cycles;
    std::vector<Swap> swaps;
};

// `owners` starts with nullopt, so cycles without a pack are read too; for packs with ids 3 and 7
// it is {none, 3, 7}. Swaps are read only for real packs. lastReadFailure is checked after every
// read, because a failed read still returns a value.
Failure ReadAll(Store& from, Contents& all) {
    all.packs = from.FindPacks({});
    if (from.lastReadFailure())
        return from.lastReadFailure();
    std::vector<std::optional<qint64>> owners{std::nullopt};
    for (const Pack& pack : all.packs)
        owners.push_back(pack.id);
    for (const std::optional<qint64>& owner : owners) {
        for (Cycle& cycle : from.Cycles(owner)) {
            std::vector<PairRow> pairs = from.PairFigures(cycle.id);
            if (from.lastReadFailure())
                return from.lastReadFailure();
            all.cycles.push_back({std::move(cycle), std::move(pairs)});
        }
        // Catches a failure of Cycles itself, which leaves nothing to loop over.
        if (from.lastReadFailure())
            return from.lastReadFailure();
        if (!owner)
            continue;
        for (Swap& swap : from.Swaps(*owner))
            all.swaps.push_back(std::move(swap));
        if (from.lastReadFailure())
            return from.lastReadFailure();
    }
    return {};
}

// Runs an INSERT ... RETURNING id with `values`; the new id in `id`.
bool Insert(Store& to, const QString& sql, const std::vector<QVariant>& values, Failure& failure,
            qint64* id = nullptr) {
    QSqlQuery q = to.NewQuery();
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!to.RunQuery(q, failure))
        return false;
    if (id) {
        q.next();
        *id = q.value(0).toLongLong();
    }
    return true;
}

class Writer {
  public:
    Writer(Store& to, const Contents& all) : to(to), all(all) {}

    // Stops at the first step that fails, through the short-circuit ||; `f` holds that step's
    // failure.
    Failure Run() {
        Failure f;
        if (!Empty(f))
            return f;
        if (!Packs(f) || !Cycles(f) || !Swaps(f) || !Counts(f))
            return f;
        return {};
    }

  private:
    // The target passes only when packs, cycles and swaps all count zero. Otherwise nothing is
    // inserted, and the message gives the pack and cycle counts.
    bool Empty(Failure& f) {
        QSqlQuery q = to.NewQuery();
        q.prepare(
            "SELECT (SELECT COUNT(*) FROM packs), (SELECT COUNT(*) FROM cycles),"
            " (SELECT COUNT(*) FROM swaps)");
        if (!to.RunQuery(q, f))
            return false;
        q.next();
        const qint64 packs = q.value(0).toLongLong();
        const qint64 cycles = q.value(1).toLongLong();
        if (packs == 0 && cycles == 0 && q.value(2).toLongLong() == 0)
            return true;
        f = {Failure::Cause::Other,
             QString("Картотека %1 не пуста (пакетов: %2, циклов: %3): книга не перенесена, "
                     "ничего не записано")
                 .arg(to.path())
                 .arg(packs)
                 .arg(cycles)};
        return false;
    }

    bool Packs(Failure& f) {
        // The search key is built from label, VIN, customer and car joined by line ends and passed
        // through SearchKey. label_key is built from the label alone.
        for (const Pack& p : all.packs) {
            const QString search =
                SearchKey(p.label + "\n" + p.vin + "\n" + p.customer + "\n" + p.car);
            if (!Insert(
                    to,
                    "INSERT INTO packs (label, label_key, vin, customer, car, note, donor,"
                    " created, search) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                    {Str(p.label), Str(SearchKey(p.label)), Str(p.vin), Str(p.customer), Str(p.car),
                     Str(p.note), QVariant(p.donor ? 1 : 0), Text(p.created), Str(search)},
                    f, &packIds[p.id]))
                return false;
        }
        return true;
    }

    // No id stays no id. An id that is not among the copied packs also becomes none, so a
    // reference to an uncopied pack is stored as NULL rather than as a wrong id.
    std::optional<qint64> PackId(const std::optional<qint64>& id) const {
        if (!id)
            return std::nullopt;
        auto found = packIds.find(*id);
        return found == packIds.end() ? std::nullopt : std::optional<qint64>(found->second);
    }

    bool Cycles(Failure& f) {
        for (const CycleCopy& copy : all.cycles) {
            const Cycle& c = copy.cycle;
            // The entry is created before the insert so Insert can fill it; the pair figures below
            // use it as their cycle_id.
            qint64& id = cycleIds[c.id];
            if (!Insert(to,
                        "INSERT INTO cycles (pack_id, log_path, kind, model, started, ended,"
                        " q_mah, pairs, u_volts, share_percent, resistance_factor, log_size,"
                        " log_modified, missing) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                        " ?) RETURNING id",
                        {Value(PackId(c.packId)), Str(c.logPath), QVariant(KindText(c.kind)),
                         Str(c.model), Text(c.started), Text(c.ended), Value(c.qMah),
                         QVariant(c.pairs), QVariant(c.residualVoltage), QVariant(c.capacityShare),
                         QVariant(c.resistanceFactor), Value(c.logSize), Text(c.logModified),
                         QVariant(c.missing ? 1 : 0)},
                        f, &id))
                return false;
            for (const PairRow& p : copy.pairs) {
                if (!Insert(
                        to,
                        "INSERT INTO pair_figures (cycle_id, pair, capacity_mah, reached_u,"
                        " share_percent, r_mohm, u_start, u_min, u_end, verdict)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {QVariant(id), QVariant(p.pair), Value(p.capacity),
                         QVariant(p.reachedVoltage ? 1 : 0), Value(p.sharePercent),
                         Value(p.resistance), QVariant(p.startVoltage), QVariant(p.lowestVoltage),
                         QVariant(p.endVoltage), QVariant(p.replace ? "replace" : "ok")},
                        f))
                    return false;
            }
        }
        return true;
    }

    bool Swaps(Failure& f) {
        for (const Swap& s : all.swaps) {
            if (!Insert(to,
                        "INSERT INTO swaps (pack_id, pair, donor_cycle_id, donor_pack_id,"
                        " donor_label, donor_pair, date, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {QVariant(packIds.at(s.packId)), QVariant(s.pair),
                         QVariant(cycleIds.at(s.donorCycleId)), Value(PackId(s.donorPackId)),
                         Str(s.donorLabel), QVariant(s.donorPair),
                         QVariant(s.date.toString(Qt::ISODate)), Str(s.note)},
                        f))
                return false;
        }
        return true;
    }

    // The pack list's order and counts, as the book keeps them on each pack's row.
    bool Counts(Failure& f) {
        QSqlQuery q = to.NewQuery();
        // One UPDATE covers every pack. A pack with no cycles gets a count of 0, and its last_used
        // falls back to created.
        q.prepare(
            "UPDATE packs SET"
            " cycle_count = (SELECT COUNT(*) FROM cycles c WHERE c.pack_id = packs.id),"
            " last_used = COALESCE((SELECT MAX(c.started) FROM cycles c"
            " WHERE c.pack_id = packs.id), created)");
        return to.RunQuery(q, f);
    }

    Store& to;
    const Contents& all;
    // Both maps go from the source book's id to the target book's id.
    std::map<qint64, qint64> packIds;
    std::map<qint64, qint64> cycleIds;
};

}  // namespace

// The counts are filled only on success. On a read failure the message names the source path; on a
// write failure it is the target's own message.
TransferResult CopyBook(Store& from, Store& to) {
    TransferResult result;
    Contents all;
    if ((result.failure = ReadAll(from, all))) {
        result.message = "Книга " + from.path() + " не прочитана: " + result.failure.message;
        return result;
    }
    // Writer is built inside the lambda, so every insert runs within to.WriteAll.
    result.failure = to.WriteAll([&] { return Writer(to, all).Run(); });
    if (result.failure) {
        result.message = result.failure.message;
        return result;
    }
    // These are the counts read, and they equal the counts inserted, because any failed insert
    // returns before this point.
    result.packs = static_cast<int>(all.packs.size());
    result.cycles = static_cast<int>(all.cycles.size());
    result.swaps = static_cast<int>(all.swaps.size());
    result.message = QString("Книга перенесена в %1: пакетов %2, циклов %3, замен пар %4")
                         .arg(to.path())
                         .arg(result.packs)
                         .arg(result.cycles)
                         .arg(result.swaps);
    return result;
}

}  // namespace book
