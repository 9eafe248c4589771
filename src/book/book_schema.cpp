#include "book/book_schema.h"

namespace book {
namespace {

// An integer key the engine hands out itself. SQLite's INTEGER PRIMARY KEY is the row id;
// another engine names its own kind of generated key here.
QString IdColumn(Engine) {
    return "INTEGER PRIMARY KEY";
}

// Types are those both engines read alike: INTEGER and BIGINT for whole numbers (0/1 for
// yes and no), DOUBLE PRECISION for figures, TEXT for texts and for times, which are ISO
// 8601 local times ("2026-12-15T06:44:19") that sort as text.
std::vector<Migration> Build(Engine engine) {
    const QString id = IdColumn(engine);
    return {
        {1,
         {
             "CREATE TABLE packs ("
             " id " +
                 id +
                 ","
                 " label TEXT NOT NULL,"
                 " label_key TEXT NOT NULL UNIQUE,"
                 " vin TEXT NOT NULL DEFAULT '',"
                 " customer TEXT NOT NULL DEFAULT '',"
                 " car TEXT NOT NULL DEFAULT '',"
                 " note TEXT NOT NULL DEFAULT '',"
                 " donor INTEGER NOT NULL DEFAULT 0 CHECK (donor IN (0, 1)),"
                 " created TEXT NOT NULL,"
                 " search TEXT NOT NULL)",
             "CREATE TABLE cycles ("
             " id " +
                 id +
                 ","
                 " pack_id INTEGER REFERENCES packs(id) ON DELETE SET NULL,"
                 " log_path TEXT NOT NULL UNIQUE,"
                 " kind TEXT NOT NULL CHECK (kind IN ('discharge', 'charge')),"
                 " model TEXT NOT NULL DEFAULT '',"
                 " started TEXT,"
                 " ended TEXT,"
                 " q_mah DOUBLE PRECISION,"
                 " pairs INTEGER NOT NULL,"
                 " u_volts DOUBLE PRECISION NOT NULL,"
                 " share_percent DOUBLE PRECISION NOT NULL,"
                 " resistance_factor DOUBLE PRECISION NOT NULL,"
                 " log_size BIGINT,"
                 " log_modified TEXT,"
                 " missing INTEGER NOT NULL DEFAULT 0 CHECK (missing IN (0, 1)))",
             "CREATE INDEX cycles_by_pack ON cycles (pack_id, started)",
             "CREATE TABLE pair_figures ("
             " cycle_id INTEGER NOT NULL REFERENCES cycles(id) ON DELETE CASCADE,"
             " pair INTEGER NOT NULL CHECK (pair BETWEEN 1 AND 20),"
             " capacity_mah DOUBLE PRECISION,"
             " reached_u INTEGER NOT NULL CHECK (reached_u IN (0, 1)),"
             " share_percent DOUBLE PRECISION,"
             " r_mohm DOUBLE PRECISION,"
             " u_start DOUBLE PRECISION NOT NULL,"
             " u_min DOUBLE PRECISION NOT NULL,"
             " u_end DOUBLE PRECISION NOT NULL,"
             " verdict TEXT NOT NULL CHECK (verdict IN ('replace', 'ok')),"
             " PRIMARY KEY (cycle_id, pair))",
         }},
        {2,
         {
             // A donor pair leaves the stock once: the unique key says so, whoever writes.
             "CREATE TABLE swaps ("
             " id " +
                 id +
                 ","
                 " pack_id INTEGER NOT NULL REFERENCES packs(id) ON DELETE CASCADE,"
                 " pair INTEGER NOT NULL CHECK (pair BETWEEN 1 AND 20),"
                 " donor_cycle_id INTEGER NOT NULL REFERENCES cycles(id),"
                 " donor_pack_id INTEGER REFERENCES packs(id) ON DELETE SET NULL,"
                 " donor_label TEXT NOT NULL,"
                 " donor_pair INTEGER NOT NULL CHECK (donor_pair BETWEEN 1 AND 20),"
                 " date TEXT NOT NULL,"
                 " note TEXT NOT NULL DEFAULT '',"
                 " UNIQUE (donor_pack_id, donor_pair))",
             "CREATE INDEX swaps_by_pack ON swaps (pack_id, date)",
         }},
        {3,
         {
             // The pack list's order and counts kept on the pack's row: a search as the
             // user types reads one table, not the cycles of every pack found.
             "ALTER TABLE packs ADD COLUMN last_used TEXT",
             "ALTER TABLE packs ADD COLUMN cycle_count INTEGER NOT NULL DEFAULT 0",
             "UPDATE packs SET"
             " cycle_count = (SELECT COUNT(*) FROM cycles c WHERE c.pack_id = packs.id),"
             " last_used = COALESCE((SELECT MAX(c.started) FROM cycles c"
             " WHERE c.pack_id = packs.id), created)",
             "CREATE INDEX packs_by_last_used ON packs (last_used, id)",
         }},
    };
}

}  // namespace

const std::vector<Migration>& Migrations(Engine engine) {
    static const std::vector<Migration> sqlite = Build(engine);
    return sqlite;
}

int CurrentVersion() {
    return Migrations(Engine::Sqlite).back().version;
}

QString BeginWriting(Engine) {
    return "BEGIN IMMEDIATE";
}

}  // namespace book
