/*
 * Builds a before-and-after comparison of two cycles of one pack and turns it into a per-pair
 * table, a one-page PDF and a CSV. Compare gathers both cycles' pair figures and the swaps dated
 * between the two starts. CompareHeader and CompareRows produce the table that the CSV writes as
 * it stands and the PDF draws through Table. Bars then draws capacity and resistance charts below
 * it. WriteComparison checks the folder and, unless told to replace, refuses existing files. It
 * then builds every file in memory and writes them all under temporary names before committing
 * any.
 */
#include "book/compare_report.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <memory>

#include "platform/files/whole_file.h"
#include "report/pdf_page.h"
#include "report/report_files.h"
#include "report/report_pdf.h"
#include "report/report_settings.h"
#include "report/report_table.h"

namespace book {
namespace {

const QColor Grey = report::PdfPage::Grey;
const QColor HeaderFill(225, 225, 225);
const QColor BeforeBar(170, 170, 170);
const QColor AfterBar(255, 128, 0);
const QColor AfterResistance(70, 110, 170);

constexpr double Margin = 12;
// Inner is 210 − 2 × 12 = 186. The column widths in Table add up to exactly this: 9 + 5 × 18 + 17
// + 32 + 19 + 19 = 186.
constexpr double Inner = 210 - 2 * Margin;
constexpr double RowHeight = 4.6;

QString Figure(const std::optional<double>& value, int decimals) {
    // A missing figure shows as the report's not-known text rather than a number.
    return value ? report::Number(*value, decimals) : report::NotKnown;
}

QString Change(const std::optional<double>& before, const std::optional<double>& after,
               int decimals) {
    // A change needs both figures; either one missing gives the not-known text.
    if (!before || !after)
        return report::NotKnown;
    double change = *after - *before;
    QString text = report::Number(change, decimals);
    // A plus is added only to a rise whose text carries no minus already. For example, 2000 before
    // and 2150 after give "+150", while a fall keeps the minus the number brings.
    return change > 0 && !text.startsWith('-') ? "+" + text : text;
}

// This is a linear search by pair number rather than by index, so a cycle whose figures skip a
// pair or list them out of order still lines up. An absent pair gives nullptr.
const PairRow* Find(const std::vector<PairRow>& pairs, int pair) {
    auto it =
        std::find_if(pairs.begin(), pairs.end(), [&](const PairRow& p) { return p.pair == pair; });
    return it == pairs.end() ? nullptr : &*it;
}

QString Verdict(const PairRow* p) {
    // A pair missing from the cycle's figures gets the not-known verdict rather than either
    // verdict text.
    return !p ? report::NotKnown : p->replace ? report::ReplaceVerdict : report::FineVerdict;
}

QString CycleLine(const Cycle& c) {
    QString kind = c.kind == Kind::Charge ? "заряд" : "разряд";
    // A cycle with no valid start time still gets a line, with the not-known text in place of the
    // date.
    QString when = c.started.isValid() ? c.started.toString("dd.MM.yyyy HH:mm") : report::NotKnown;
    return when + ", " + kind + (c.model.isEmpty() ? "" : ", " + c.model);
}

double Table(report::PdfPage& page, const Comparison& c, double y) {
    const QStringList header = CompareHeader(c);
    // There is one width per column of CompareHeader, and the row loop indexes this vector by
    // column, so the header, the rows and these widths must keep the same count of ten.
    const std::vector<double> widths{9, 18, 18, 18, 18, 18, 17, 32, 19, 19};
    page.Font(6.5, true);
    // The header row is two rows high so that the long column titles can wrap onto a second line.
    page.Fill(Margin, y, Inner, RowHeight * 2, HeaderFill);
    double x = Margin;
    for (int i = 0; i < header.size(); ++i) {
        page.Cell(x, y, widths[i], RowHeight * 2, header[i], Qt::AlignHCenter | Qt::TextWordWrap);
        x += widths[i];
    }
    y += RowHeight * 2;
    page.Font(7);
    for (const QStringList& row : CompareRows(c)) {
        x = Margin;
        for (int i = 0; i < row.size(); ++i) {
            // The donor's name stands clear of the figures before it.
            double indent = i == 7 ? 2 : 0;
            page.Cell(x + indent, y, widths[i] - indent, RowHeight, row[i],
                      i == 7 ? Qt::AlignLeft : Qt::AlignRight);
            x += widths[i];
        }
        // A light rule under each row separates the rows; the table's bottom is 3 below the last
        // row.
        page.Line(Margin, y + RowHeight, Margin + Inner, y + RowHeight, HeaderFill);
        y += RowHeight;
    }
    return y + 3;
}

// Grouped bars: per pair the figure before (grey) and after (in colour).
double Bars(report::PdfPage& page, const Comparison& c, const QString& title, bool resistance,
            const QColor& afterColour, double y) {
    auto value = [&](const PairRow* p) -> std::optional<double> {
        return !p ? std::nullopt : resistance ? p->resistance : p->capacity;
    };
    // Pairs are numbered from 1 to the larger pair count of the two cycles, so a pair known to
    // only one cycle still gets its slot.
    int pairs = std::max(c.before.pairs, c.after.pairs);
    double highest = 0;
    for (int k = 1; k <= pairs; ++k) {
        // A missing figure counts as 0 here, so it never raises the axis; the axis is scaled to
        // the tallest bar of either cycle.
        highest = std::max(highest, value(Find(c.beforePairs, k)).value_or(0));
        highest = std::max(highest, value(Find(c.afterPairs, k)).value_or(0));
    }
    page.Font(8, true);
    y += page.Text(Margin, y, Inner, title) + 1;
    const double height = 30, left = Margin + 12, width = Inner - 12;
    const report::BarAxis axis = report::BarAxisFor(highest);
    page.Font(6, false, Grey);
    // The half-step allowance lets the top tick be drawn even when repeated addition leaves tick a
    // hair above axis.top.
    for (double tick = 0; tick <= axis.top + axis.step / 2; tick += axis.step) {
        // Ticks and bars map value v to a height of v / axis.top × 30 above the baseline at y +
        // 30.
        double ty = y + height - tick / axis.top * height;
        page.Line(left, ty, left + width, ty, HeaderFill);
        // Tick labels get one decimal only when the step is below 1 and the tick below 10, so fine
        // axes don't show repeated whole numbers.
        page.Cell(Margin, ty - 2, 11, 4, report::Number(tick, tick < 10 && axis.step < 1 ? 1 : 0),
                  Qt::AlignRight);
    }
    // Each pair gets an equal slot; max(1, pairs) keeps a pack with no pairs from dividing by
    // zero. With 12 pairs the slot is 174 / 12 = 14.5. Two bars of 0.35 × 14.5 ≈ 5.1 each then sit
    // side by side after a 0.15-slot gap.
    const double slot = width / std::max(1, pairs);
    for (int k = 1; k <= pairs; ++k) {
        double x = left + (k - 1) * slot + slot * 0.15;
        double bar = slot * 0.35;
        // A figure not known for a cycle draws no bar, leaving a gap rather than a zero-height
        // bar.
        if (auto v = value(Find(c.beforePairs, k)))
            page.Fill(x, y + height - *v / axis.top * height, bar, *v / axis.top * height,
                      BeforeBar);
        if (auto v = value(Find(c.afterPairs, k)))
            page.Fill(x + bar, y + height - *v / axis.top * height, bar, *v / axis.top * height,
                      afterColour);
        page.Cell(left + (k - 1) * slot, y + height, slot, 3.5, QString::number(k),
                  Qt::AlignHCenter);
    }
    // A legend sits below the pair numbers: grey for before, the chart's colour for after.
    page.Fill(left, y + height + 4, 3, 2.5, BeforeBar);
    page.Cell(left + 3, y + height + 3, 30, 4.5, "до", Qt::AlignLeft);
    page.Fill(left + 14, y + height + 4, 3, 2.5, afterColour);
    page.Cell(left + 17, y + height + 3, 30, 4.5, "после", Qt::AlignLeft);
    return y + height + 9;
}

QString FolderProblem(const QString& folder) {
    // A missing folder is created, parents included. An empty return means the folder is there and
    // is a directory.
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        return "Не могу создать папку для отчёта: " + QDir::toNativeSeparators(folder);
    QFileInfo info(folder);
    // The path may exist as a file; this catches it both when it was already there and when it was
    // just made.
    if (!info.isDir())
        return "Это не папка: " + QDir::toNativeSeparators(folder);
    return {};
}

}  // namespace

Comparison Compare(Store& store, const Pack& pack, const Cycle& before, const Cycle& after) {
    Comparison c{pack,
                 before,
                 after,
                 store.PairFigures(before.id),
                 store.PairFigures(after.id),
                 {},
                 report::StoredShop()};
    for (const Swap& s : store.Swaps(pack.id)) {
        // An invalid start leaves that side unbounded. The bounds compare whole dates and are
        // inclusive, so a swap on either start day counts.
        bool afterBefore = !before.started.isValid() || s.date >= before.started.date();
        bool beforeAfter = !after.started.isValid() || s.date <= after.started.date();
        if (afterBefore && beforeAfter)
            c.swaps.push_back(s);
    }
    return c;
}

QString SwapText(const Swap& swap) {
    return QString("%1 ← %2 %3 (%4)")
        .arg(swap.pair)
        .arg(swap.donorLabel)
        .arg(swap.donorPair)
        .arg(swap.date.toString("dd.MM.yyyy"));
}

QStringList CompareHeader(const Comparison& c) {
    // The capacity column is named by the after cycle's residual voltage, the U the capacities are
    // measured down to.
    QString u = report::Short(c.after.residualVoltage) + " В";
    return {"№",
            "Ёмкость до " + u + " (до), мАч",
            "Ёмкость (после), мАч",
            "Изменение ёмкости, мАч",
            "R до, мОм",
            "R после, мОм",
            "Изменение R, мОм",
            "Заменена",
            "Вердикт до",
            "Вердикт после"};
}

std::vector<QStringList> CompareRows(const Comparison& c) {
    std::vector<QStringList> rows;
    int pairs = std::max(c.before.pairs, c.after.pairs);
    for (int k = 1; k <= pairs; ++k) {
        const PairRow* b = Find(c.beforePairs, k);
        const PairRow* a = Find(c.afterPairs, k);
        auto cap = [](const PairRow* p) { return p ? p->capacity : std::nullopt; };
        auto res = [](const PairRow* p) { return p ? p->resistance : std::nullopt; };
        QStringList swaps;
        for (const Swap& s : c.swaps) {
            if (s.pair == k)
                swaps << s.donorLabel + " " + QString::number(s.donorPair);
        }
        rows.push_back({QString::number(k), Figure(cap(b), 0), Figure(cap(a), 0),
                        Change(cap(b), cap(a), 0), Figure(res(b), 1), Figure(res(a), 1),
                        Change(res(b), res(a), 1), swaps.isEmpty() ? "" : swaps.join(", "),
                        Verdict(b), Verdict(a)});
    }
    return rows;
}

QByteArray CompareCsv(const Comparison& c) {
    report::Heading heading = c.shop;
    // The heading starts from the shop's settings and adds the pack's own facts.
    heading.pack = c.pack.label;
    heading.vin = c.pack.vin;
    heading.customer = c.pack.customer;
    heading.car = c.pack.car;
    QByteArray bytes = "\xEF\xBB\xBF" + report::CsvHeading(heading);
    bytes += report::CsvLine(CompareHeader(c));
    for (const QStringList& row : CompareRows(c))
        bytes += report::CsvLine(row);
    // The CSV's heading comes first, then the header and one line per pair, the same rows the PDF
    // shows.
    return bytes;
}

bool WriteComparePdf(QIODevice& device, const Comparison& c) {
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    writer.setTitle("Пакет " + c.pack.label + ": до и после");
    writer.setCreator(QString("Vandrel ") + report::ProgramVersion());
    report::PdfPage page(writer, 0.5);
    // A page that could not start painting on the device means no PDF; the caller reports it as
    // one it could not compose.
    if (!page.Active())
        return false;
    double y = Margin;
    page.Font(15, true);
    y += page.Text(Margin, y, Inner, "Пакет «" + c.pack.label + "»: до и после") + 1;
    QStringList facts;
    if (!c.pack.vin.isEmpty())
        facts << "VIN: " + c.pack.vin;
    if (!c.pack.customer.isEmpty())
        facts << "Клиент: " + c.pack.customer;
    if (!c.pack.car.isEmpty())
        facts << "Автомобиль: " + c.pack.car;
    page.Font(9);
    if (!facts.isEmpty())
        y += page.Text(Margin, y, Inner, facts.join("     ")) + 1;
    QStringList shop;
    // Only the shop facts that ShopFacts returns are shown, each as "name: value", all on one
    // line.
    for (const auto& [name, value] : c.shop.ShopFacts())
        shop << name + ": " + value;
    if (!shop.isEmpty())
        y += page.Text(Margin, y, Inner, shop.join("     ")) + 1;
    y += page.Text(Margin, y, Inner, "До: " + CycleLine(c.before)) + 0.5;
    y += page.Text(Margin, y, Inner, "После: " + CycleLine(c.after)) + 3;
    y = Table(page, c, y);
    y = Bars(page, c, "Ёмкость до " + report::Short(c.after.residualVoltage) + " В, мАч", false,
             AfterBar, y);
    y = Bars(page, c, "Сопротивление, мОм", true, AfterResistance, y);
    QStringList swaps;
    for (const Swap& s : c.swaps)
        swaps << SwapText(s);
    // These are the pairs each cycle's own verdict marked for replacement, listed separately from
    // the swaps actually made.
    std::vector<int> before, after;
    for (const PairRow& p : c.beforePairs)
        if (p.replace)
            before.push_back(p.pair);
    for (const PairRow& p : c.afterPairs)
        if (p.replace)
            after.push_back(p.pair);
    page.Font(9);
    y += page.Text(Margin, y, Inner,
                   "Заменены пары: " + (swaps.isEmpty() ? QString("нет") : swaps.join("; "))) +
         1;
    y += page.Text(Margin, y, Inner, "Заменить по первому циклу: " + report::PairList(before)) + 1;
    page.Text(Margin, y, Inner, "Заменить по второму циклу: " + report::PairList(after));
    page.Font(7, false, Grey);
    // The footer sits at a fixed height near the foot of the A4 page, whatever height the content
    // above reached.
    page.Text(Margin, 284, Inner,
              QString("Vandrel ") + report::ProgramVersion() + ", " +
                  QDateTime::currentDateTime().toString("dd.MM.yyyy HH:mm"));
    return page.End();
}

QString FileNameOf(const QString& label) {
    QString name;
    for (QChar ch : label) {
        // Control characters below 32 and the characters file systems refuse in names all become
        // '_'.
        bool refused = ch.unicode() < 32 || QString("/\\:*?\"<>|").contains(ch);
        name += refused ? QChar('_') : ch;
    }
    // This loop runs at most once, since the first character turns into '_'. For example, "../x"
    // becomes ".._x" and then "_._x".
    while (name.startsWith('.'))
        name[0] = '_';
    // A label that leaves nothing but spaces falls back to "пакет".
    return name.trimmed().isEmpty() ? QString("пакет") : name.trimmed();
}

QStringList ComparisonPaths(const Comparison& c, const QString& folder, bool csv) {
    QString base = QDir(folder).filePath(FileNameOf(c.pack.label) + " до и после");
    // The PDF always comes first, so WriteComparison writes and commits it before the CSV.
    QStringList paths{base + ".pdf"};
    if (csv)
        paths << base + ".csv";
    return paths;
}

CompareResult WriteComparison(const Comparison& c, const QString& folder, bool csv, bool replace,
                              DiskRoom* diskRoom) {
    CompareResult result;
    if (QString problem = FolderProblem(folder); !problem.isEmpty()) {
        result.error = problem;
        return result;
    }
    const QStringList paths = ComparisonPaths(c, folder, csv);
    // Without replace, any one file already present stops everything before a byte is written.
    if (!replace) {
        for (const QString& path : paths) {
            if (QFileInfo::exists(path)) {
                result.error = "Файл уже есть: " + QDir::toNativeSeparators(path);
                return result;
            }
        }
    }
    // Every file whole under its temporary name before any takes its own: a full disk
    // leaves the earlier files as they were.
    std::vector<std::unique_ptr<WholeFile>> files;
    for (const QString& path : paths) {
        QByteArray bytes;
        if (path.endsWith(".pdf")) {
            QBuffer pdf(&bytes);
            // The PDF is composed into memory first, so a failure to compose it leaves no file on
            // disk.
            if (!pdf.open(QIODevice::WriteOnly) || !WriteComparePdf(pdf, c)) {
                result.error = "Не могу составить PDF: " + QDir::toNativeSeparators(path);
                return result;
            }
        } else {
            bytes = CompareCsv(c);
        }
        auto file = std::make_unique<WholeFile>(path, diskRoom);
        if (!file->Write(bytes)) {
            result.error = file->Failure();
            return result;
        }
        files.push_back(std::move(file));
    }
    // result.written gets each path as it is committed; a failing commit returns with the paths
    // committed before it.
    for (auto& file : files) {
        if (!file->Commit()) {
            result.error = file->Failure();
            return result;
        }
        result.written << file->Path();
    }
    return result;
}

}  // namespace book
