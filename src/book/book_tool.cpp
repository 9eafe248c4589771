/*
 * Runs the command-line tool over the pack book. RunBookTool parses the arguments into a
 * CommandLine, finds the handler by the command word, opens the Store named by --book (or the
 * default book) and passes both to the handler. Each handler checks its words, reads or writes
 * through the Store, prints tab-separated rows on stdout and messages on stderr, and returns the
 * exit code. UsageError gives 2, Failed gives 1 and success gives 0. Read failures are found
 * through store.lastReadFailure() after the reads, not through the values the reads return.
 */
#include "book/book_tool.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <optional>

#include "book/book_import.h"
#include "book/book_store.h"
#include "book/compare_report.h"
#include "book/donor_match.h"
#include "report/report_settings.h"
#include "report/report_table.h"

namespace book {
namespace {

// Printed on stdout for --help and on stderr after every usage error.
const char* Usage =
    "Использование: vandrel-book КОМАНДА ... [--book FILE]\n"
    "Книга пакетов: циклы каждого пакета, до и после, подбор пар из пакетов-доноров.\n"
    "  import DIR|LOG... [--pack LABEL] [--donor] [--threshold U]\n"
    "                   записать log-файлы (из папки DIR — все *.log) в книгу, под пакетом\n"
    "                   LABEL (он создаётся, если его нет; --donor — пакет-донор)\n"
    "  packs [TEXT]     пакеты, в которых есть TEXT: имя, VIN, клиент, автомобиль,\n"
    "                   донор, число циклов (через табуляцию)\n"
    "  cycles LABEL     циклы пакета: начало, вид, модель, Q, пары на замену, log-файл\n"
    "  compare LABEL [--before LOG] [--after LOG] [--out DIR] [--csv] [--force]\n"
    "                   отчёт до и после (по умолчанию первый и последний разряд пакета)\n"
    "  match LABEL      пары доноров для пар на замену по последнему разряду пакета\n"
    "  --book FILE      другая книга вместо книги пользователя\n"
    "  --book postgresql://USER@HOST:PORT/DB[?sslmode=disable|require|verify-full\n"
    "                   &sslrootcert=FILE]\n"
    "                   книга на сервере мастерской (PostgreSQL); пароль — из PGPASSWORD\n"
    "                   или ~/.pgpass, никогда не в адресе\n";

// Adds the line end and writes the text as UTF-8 bytes.
void Print(std::FILE* stream, const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stream);
}

// Exit code 2 is kept for command-line mistakes; the usage text follows the message.
int UsageError(const QString& message) {
    Print(stderr, "vandrel-book: " + message);
    std::fputs(Usage, stderr);
    return 2;
}

// Returns 1 so a handler can end with `return Failed(...)`. NamedPack and ChosenCycle call it only
// for the message and ignore the code.
int Failed(const QString& message) {
    Print(stderr, "vandrel-book: " + message);
    return 1;
}

// A text of the user in one tab-separated cell: no tab or line end can split it.
QString CellText(QString text) {
    // Each tab, LF or CR becomes a space, so "a\tb" prints as "a b" and a row keeps its column
    // count.
    for (QChar& ch : text) {
        if (ch == '\t' || ch == '\n' || ch == '\r')
            ch = ' ';
    }
    return text;
}

// Gives a fixed-width, sortable form; an invalid time prints as report::NotKnown.
QString When(const QDateTime& time) {
    return time.isValid() ? time.toString("yyyy-MM-dd HH:mm:ss") : report::NotKnown;
}

// Filled by Parse. The first word that is not an option becomes `command` and the later ones go to
// `words`. `u` stays 13 unless --threshold is given.
struct CommandLine {
    QString command;
    QStringList words;  // what is not an option
    QString book;
    QString pack;
    bool donor = false;
    QString before, after, out;
    bool csv = false;
    bool force = false;
    double u = 13;
};

// Returns nullopt with the exit code in `status`: 0 after --help, 2 after an error. Options may
// stand before or after the command. A repeated option keeps its last value.
std::optional<CommandLine> Parse(const QStringList& arguments, int& status) {
    CommandLine line;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // This is checked before any branch, so a valued option given as the last argument is
        // refused before arguments[++i] would read past the end.
        bool valued = a == "--book" || a == "--pack" || a == "--before" || a == "--after" ||
                      a == "--out" || a == "--threshold";
        if (valued && i + 1 >= arguments.size()) {
            status = UsageError(a + ": нет значения");
            return std::nullopt;
        }
        // --help stops parsing at once and ignores what follows it.
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            status = 0;
            return std::nullopt;
        } else if (a == "--book") {
            line.book = arguments[++i];
        } else if (a == "--pack") {
            line.pack = arguments[++i];
        } else if (a == "--before") {
            line.before = arguments[++i];
        } else if (a == "--after") {
            line.after = arguments[++i];
        } else if (a == "--out") {
            line.out = arguments[++i];
        } else if (a == "--threshold") {
            // After ++i, arguments[i] is the value text. Only values strictly between 0 and 100
            // pass: "0", "100" and "abc" are all refused.
            auto value = report::ReadNumber(arguments[++i]);
            if (!value || *value <= 0 || *value >= 100) {
                status =
                    UsageError("--threshold: «" + arguments[i] + "» — не напряжение в вольтах");
                return std::nullopt;
            }
            line.u = *value;
        } else if (a == "--donor") {
            line.donor = true;
        } else if (a == "--csv") {
            line.csv = true;
        } else if (a == "--force") {
            line.force = true;
        } else if (a.startsWith("--")) {
            status = UsageError("неизвестный параметр " + a);
            return std::nullopt;
        } else if (line.command.isEmpty()) {
            line.command = a;
        } else {
            line.words << a;
        }
    }
    // An empty argument list ends here with exit code 2.
    if (line.command.isEmpty()) {
        status = UsageError("не указана команда");
        return std::nullopt;
    }
    return line;
}

// Tells a failed read apart from a label that is not in the book, so the message says which. The
// caller returns 1 when this gives nullopt.
std::optional<Pack> NamedPack(Store& store, const QString& label) {
    std::optional<Pack> pack = store.PackByLabel(label);
    if (!pack) {
        Failed(store.lastReadFailure() ? store.lastReadFailure().message
                                       : "в книге нет пакета «" + label + "»");
    }
    return pack;
}

// Finds or makes the pack before any log is read, so a new pack stays even when every log fails.
// --donor only ever marks a pack as donor; leaving it out never unmarks one. Without --pack,
// packId stays empty and the logs are recorded under no pack.
int Import(Store& store, const CommandLine& line) {
    if (line.words.isEmpty())
        return UsageError("import: не указаны log-файлы или папка");
    std::optional<qint64> packId;
    if (!line.pack.isEmpty()) {
        std::optional<Pack> pack = store.PackByLabel(line.pack);
        if (!pack) {
            Pack made;
            made.label = line.pack;
            made.donor = line.donor;
            if (Failure f = store.AddPack(made))
                return Failed(f.message);
            Print(stdout, "Новый пакет: " + made.label);
            pack = made;
        } else if (line.donor && !pack->donor) {
            pack->donor = true;
            if (Failure f = store.UpdatePack(*pack))
                return Failed(f.message);
        }
        packId = pack->id;
    } else if (line.donor) {
        return UsageError("--donor: нужен --pack, пакет-донор");
    }
    // A folder expands to LogsIn(word). Any other word is passed on as a path, and ImportLog
    // reports what it makes of it.
    QStringList logs;
    for (const QString& word : line.words)
        logs << (QFileInfo(word).isDir() ? LogsIn(word) : QStringList{word});
    // The thresholds are built once from `u` and used for every log.
    const report::Thresholds thresholds = report::StoredThresholds(line.u);
    bool all = true;
    for (const QString& path : logs) {
        ImportOutcome o = ImportLog(store, path, thresholds, packId);
        QString shown = QDir::toNativeSeparators(path);
        // Recorded and Updated share one message. A Failed log sets the exit code to 1, and the
        // loop goes on to the next log unless the book itself refused the write.
        switch (o.result) {
            case ImportOutcome::Result::Recorded:
            case ImportOutcome::Result::Updated:
                Print(stdout,
                      QString(o.result == ImportOutcome::Result::Recorded ? "Записан"
                                                                          : "Записан заново") +
                          ": " + shown + " (пар на замену: " + QString::number(o.cycle.toReplace) +
                          ")");
                break;
            case ImportOutcome::Result::Assigned:
                Print(stdout, "Уже в книге, отнесён к пакету: " + shown);
                break;
            case ImportOutcome::Result::Skipped:
                Print(stdout, "Пропущен, уже в книге: " + shown);
                break;
            case ImportOutcome::Result::Failed:
                Print(stdout, "Не записан: " + shown + ": " + o.message);
                all = false;
                // A book that refuses one log refuses the rest: say it once.
                if (o.bookFailure)
                    return 1;
                break;
        }
    }
    // Assigned and Skipped logs count as success; only a Failed outcome gives 1.
    return all ? 0 : 1;
}

int Packs(Store& store, const CommandLine& line) {
    // All words are joined by single spaces into one search text, so `packs Prius 2010` searches
    // for "Prius 2010".
    std::vector<Pack> packs = store.FindPacks(line.words.join(' '));
    if (store.lastReadFailure())
        return Failed(store.lastReadFailure().message);
    for (const Pack& p : packs) {
        Print(stdout,
              QStringList{CellText(p.label), CellText(p.vin), CellText(p.customer), CellText(p.car),
                          p.donor ? "донор" : "", QString::number(p.cycles)}
                  .join('\t'));
    }
    return 0;
}

// Collects the pairs flagged `replace` and formats them with report::PairList. A read failure here
// is caught by the check at the end of Cycles.
QString ToReplace(Store& store, const Cycle& c) {
    std::vector<int> pairs;
    for (const PairRow& p : store.PairFigures(c.id)) {
        if (p.replace)
            pairs.push_back(p.pair);
    }
    return report::PairList(pairs);
}

int Cycles(Store& store, const CommandLine& line) {
    if (line.words.size() != 1)
        return UsageError("cycles: укажите один пакет");
    std::optional<Pack> pack = NamedPack(store, line.words[0]);
    if (!pack)
        return 1;
    // Runs before the cycles are read, so the rows listed include whatever the check records.
    store.CheckLogs(pack->id);
    for (const Cycle& c : store.Cycles(pack->id)) {
        QStringList cells{
            When(c.started),     c.kind == Kind::Charge ? "заряд" : "разряд",
            CellText(c.model),   c.qMah ? report::Number(*c.qMah, 0) : report::NotKnown,
            ToReplace(store, c), QDir::toNativeSeparators(c.logPath)};
        if (c.missing)
            cells << "файла нет";
        Print(stdout, cells.join('\t'));
    }
    // One check after the loop covers the Cycles read and every PairFigures read inside ToReplace.
    return store.lastReadFailure() ? Failed(store.lastReadFailure().message) : 0;
}

// The cycle of `pack` whose log is `path`; the first or last discharge when no path.
std::optional<Cycle> ChosenCycle(Store& store, const Pack& pack, const QString& path, bool last) {
    if (!path.isEmpty()) {
        std::optional<Cycle> c = store.CycleByPath(BookPath(path));
        if (!c || c->packId != pack.id) {
            Failed("в книге нет цикла " + QDir::toNativeSeparators(path) + " пакета «" +
                   pack.label + "»");
            return std::nullopt;
        }
        return c;
    }
    std::vector<Cycle> discharges;
    for (const Cycle& c : store.Cycles(pack.id)) {
        if (c.kind == Kind::Discharge && c.ended.isValid())
            discharges.push_back(c);
    }
    if (discharges.size() < 2) {
        Failed("у пакета «" + pack.label + "» меньше двух разрядов: сравнивать нечего");
        return std::nullopt;
    }
    return last ? discharges.back() : discharges.front();
}

int CompareCommand(Store& store, const CommandLine& line) {
    if (line.words.size() != 1)
        return UsageError("compare: укажите один пакет");
    std::optional<Pack> pack = NamedPack(store, line.words[0]);
    if (!pack)
        return 1;
    // The "before" side is resolved first, so when --before fails, --after is never looked at.
    // Each side that has no path falls back to its own default.
    std::optional<Cycle> before = ChosenCycle(store, *pack, line.before, false);
    if (!before)
        return 1;
    std::optional<Cycle> after = ChosenCycle(store, *pack, line.after, true);
    if (!after)
        return 1;
    Comparison c = Compare(store, *pack, *before, *after);
    // Without --out the report goes to the current directory.
    CompareResult result = WriteComparison(c, line.out.isEmpty() ? QDir::currentPath() : line.out,
                                           line.csv, line.force);
    // Files already written are listed even when an error follows, so the user sees what is on
    // disk.
    for (const QString& written : result.written)
        Print(stdout, QDir::toNativeSeparators(written));
    if (!result.error.isEmpty()) {
        // The --force hint depends on WriteComparison's error text starting with "Файл уже есть".
        QString hint = result.error.startsWith("Файл уже есть") ? " (--force запишет поверх)" : "";
        return Failed("отчёт не записан. " + result.error + hint);
    }
    return 0;
}

int Match(Store& store, const CommandLine& line) {
    if (line.words.size() != 1)
        return UsageError("match: укажите один пакет");
    std::optional<Pack> pack = NamedPack(store, line.words[0]);
    if (!pack)
        return 1;
    // Checked first, so a pack without a finished discharge gets its own message instead of empty
    // output.
    if (!store.LastDischarge(pack->id))
        return Failed("у пакета «" + pack->label + "» нет законченного разряда");
    for (const Proposal& p : ProposeDonors(store, pack->id)) {
        if (!p.donor) {
            // A pair with no donor prints as its number and "нет", with two cells instead of five.
            Print(stdout, QString::number(p.pair) + "\tнет");
            continue;
        }
        Print(stdout,
              QStringList{
                  QString::number(p.pair), CellText(p.donor->label), QString::number(p.donor->pair),
                  report::Number(p.donor->capacity, 0),
                  p.donor->resistance ? report::Number(*p.donor->resistance, 1) : report::NotKnown}
                  .join('\t'));
    }
    return store.lastReadFailure() ? Failed(store.lastReadFailure().message) : 0;
}

}  // namespace

// Parse sets `status` on every path that returns nullopt. The command word is checked before the
// book is opened, so an unknown command never touches the book. The address is checked by
// ReadBookAddress before a Store is built.
int RunBookTool(const QStringList& arguments) {
    int status = 2;
    std::optional<CommandLine> line = Parse(arguments, status);
    if (!line)
        return status;
    using Command = int (*)(Store&, const CommandLine&);
    const std::vector<std::pair<QString, Command>> commands{{"import", Import},
                                                            {"packs", Packs},
                                                            {"cycles", Cycles},
                                                            {"compare", CompareCommand},
                                                            {"match", Match}};
    auto it = std::find_if(commands.begin(), commands.end(),
                           [&](const auto& c) { return c.first == line->command; });
    if (it == commands.end())
        return UsageError("неизвестная команда " + line->command);
    const QString book = line->book.isEmpty() ? DefaultBookPath() : line->book;
    if (const QString error = ReadBookAddress(book).error; !error.isEmpty())
        return UsageError("--book: " + error);
    Store store(book);
    if (!store.usable())
        return Failed(store.message());
    // A read-only book still runs the command; its message goes to stderr first.
    if (store.state() == Store::State::ReadOnly)
        Print(stderr, "vandrel-book: " + store.message());
    return it->second(store, *line);
}

}  // namespace book
