/*
 * Lays out the single-page A4 PDF report, with every position in millimetres. WritePdf sets up the
 * writer and calls the section painters in page order. Title, Summary, Table and Charts each take
 * the top y, draw, and return the y where the next section starts. Events fills whatever room is
 * left above the footer line, and Footer always draws at FooterTop. Pairs to replace are marked in
 * red in the summary, the table rows and both bar charts.
 */
#include "report/report_pdf.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "report/pdf_page.h"
#include "report/report_table.h"

namespace report {
namespace {

const QColor Ink = PdfPage::Ink;
const QColor Grey = PdfPage::Grey;
const QColor HeaderFill(225, 225, 225);
const QColor WeakFill(255, 222, 222);
const QColor WeakInk(190, 0, 0);
const QColor CapacityBar(255, 128, 0);
const QColor ResistanceBar(70, 110, 170);
const QColor ReplaceBar(220, 0, 0);

// A4 is 210 mm wide, so Inner is 186 mm, the width the table columns add up to.
constexpr double PageWidth = 210;
constexpr double Margin = 12;
constexpr double Inner = PageWidth - 2 * Margin;
constexpr double RowHeight = 5;
constexpr double FooterTop = 281;
// At most this many journal lines appear on the page, and fewer when the room above the footer is
// smaller.
constexpr int ShownEvents = 8;

QString KindTitle(const LoadedLog& log) {
    return log.kind == CycleKind::Charge ? "Отчёт о заряде ВВБ" : "Отчёт о разряде ВВБ";
}

QString FactLine(const std::vector<std::pair<QString, QString>>& facts) {
    QStringList texts;
    for (const auto& [name, value] : facts)
        texts << name + ": " + value;
    return texts.join("     ");
}

double Title(PdfPage& page, const LoadedLog& log, const PackFigures& pack, const Heading& heading,
             double y) {
    page.Font(16, true);
    y += page.Text(Margin, y, Inner, KindTitle(log) + ": " + log.model);
    page.Font(10);
    // Pack facts and shop facts each get their own line, and only when they have any.
    for (const auto& facts : {heading.PackFacts(), heading.ShopFacts()}) {
        if (!facts.empty())
            y += page.Text(Margin, y + 1, Inner, FactLine(facts)) + 1;
    }
    QStringList facts;
    if (log.start.isValid())
        facts << "Начало: " + log.start.toString("dd.MM.yyyy HH:mm:ss");
    facts << "Длительность под током: " + Duration(pack.hours);
    // The start is left out when the header held no readable time; the duration is always shown.
    return y + page.Text(Margin, y + 1, Inner, facts.join("     ")) + 3;
}

QStringList Notes(const LoadedLog& log, const PackFigures& pack, const Thresholds& t) {
    QStringList notes;
    if (log.kind == CycleKind::Charge) {
        notes << "Это заряд: напряжение пар растёт, ёмкость до " + Short(t.residualVoltage) +
                     " В не считается; вердикт — только по сопротивлению.";
    }
    const int pairs = static_cast<int>(pack.pairs.size());
    // Only a discharge that left some pairs short of the residual voltage gets this note.
    // capacityCompared picks between the two wordings.
    if (log.kind == CycleKind::Discharge && pack.reachedCount < pairs) {
        QString reached = QString("До %1 В под током дошли %2 из %3 пар")
                              .arg(Short(t.residualVoltage))
                              .arg(pack.reachedCount)
                              .arg(pairs);
        notes << (pack.capacityCompared ? reached + ": ёмкость остальных — не меньше показанной."
                                        : reached +
                                              ", меньше половины: ёмкости не сравниваются и пары "
                                              "не ранжируются; вердикт — только по сопротивлению.");
    }
    if (pack.logSteps + pack.liveSteps == 0)
        notes << "Ступеней тока нет: сопротивление не измерено (н/д).";
    // The log's own warnings follow the computed notes.
    return notes + log.warnings;
}

double Summary(PdfPage& page, const LoadedLog& log, const PackFigures& pack, const Thresholds& t,
               double y) {
    // The frame is drawn last, once the text has set the box's height, so its top is kept here.
    const double top = y;
    y += 2;
    QString moved = log.kind == CycleKind::Charge ? "Принято" : "Отдано";
    QStringList first{moved + ": " + Number(pack.lastCapacity, 0) + " мАч",
                      "Пар: " + QString::number(log.pairCount)};
    if (pack.highestTemperature)
        first << "Наибольшая температура: " + Number(*pack.highestTemperature, 1) + " °C";
    page.Font(10);
    y += page.Text(Margin + 3, y, Inner - 6, first.join("     "));
    // The replacement line turns red only when some pair is to be replaced.
    page.Font(11, true, pack.toReplace.empty() ? Ink : WeakInk);
    y += page.Text(Margin + 3, y + 1, Inner - 6, "Заменить: " + PairList(pack.toReplace)) + 1;
    page.Font(10);
    if (!pack.byCapacity.empty()) {
        y += page.Text(Margin + 3, y, Inner - 6,
                       "Пары по ёмкости, от большей: " + PairList(pack.byCapacity));
    }
    QStringList notes = Notes(log, pack, t);
    if (!notes.isEmpty()) {
        page.Font(8.5, false, Grey);
        y += page.Text(Margin + 3, y + 1, Inner - 6, notes.join("\n")) + 1;
    }
    y += 2;
    page.Frame(Margin, top, Inner, y - top);
    return y + 4;
}

double Table(PdfPage& page, const PackFigures& pack, const Thresholds& t, double y) {
    // Eleven column widths that add up to Inner. Header and row cells are laid out from these, so
    // the table may have at most eleven columns.
    static constexpr double widths[] = {9, 27, 18, 17, 16, 15, 15, 15, 12, 20, 22};
    QStringList header = TableHeader(t);
    const double headerHeight = 10;
    page.Fill(Margin, y, Inner, headerHeight, HeaderFill);
    page.Font(7.5, true);
    double x = Margin;
    for (int c = 0; c < header.size(); ++c) {
        page.Cell(x, y, widths[c], headerHeight, header[c], Qt::AlignHCenter | Qt::TextWordWrap);
        x += widths[c];
    }
    y += headerHeight;
    for (const PairFigures& p : pack.pairs) {
        if (p.replace)
            page.Fill(Margin, y, Inner, RowHeight, WeakFill);
        QStringList cells = TableRow(p);
        x = Margin;
        for (int c = 0; c < cells.size(); ++c) {
            // The last two cells hold the verdict: they are centred, and bold red for a pair to
            // replace.
            bool verdict = c >= cells.size() - 2;
            page.Font(8.5, verdict && p.replace, verdict && p.replace ? WeakInk : Ink);
            page.Cell(x, y, widths[c], RowHeight, cells[c],
                      c == 0 || verdict ? Qt::AlignHCenter : Qt::AlignRight);
            x += widths[c];
        }
        page.Line(Margin, y + RowHeight, Margin + Inner, y + RowHeight, HeaderFill);
        y += RowHeight;
    }
    return y + 5;
}

struct Bars {
    QString title;
    std::vector<std::optional<double>> values;  // per pair 1..n, slot 0 unused
    std::vector<bool> red;
    QColor colour;
    std::optional<double> threshold;  // a dashed line where a pair turns weak
    QString thresholdText;            // what the line stands for
};

void DrawBars(PdfPage& page, const Bars& bars, double x, double y, double w, double h) {
    page.Font(9, true);
    page.Text(x, y, w, bars.title, Qt::AlignHCenter);
    // The threshold is included in the maximum so its dashed line always lies within the plot.
    double highest = bars.threshold.value_or(0);
    for (const auto& v : bars.values)
        highest = std::max(highest, v.value_or(0));
    BarAxis axis = BarAxisFor(highest);
    const double left = x + 13, top = y + 6, plotW = w - 13, plotH = h - 15;
    const double bottom = top + plotH;
    page.Font(7, false, Grey);
    // Looping to top + step / 2 keeps the top tick even when the summed steps drift just past top.
    // Labels get one decimal when the step is below 1.
    for (double tick = 0; tick <= axis.top + axis.step / 2; tick += axis.step) {
        double ty = bottom - tick / axis.top * plotH;
        page.Line(left, ty, left + plotW, ty, HeaderFill);
        page.Cell(x, ty - 2, 13, 4, Number(tick, axis.step < 1 ? 1 : 0), Qt::AlignRight);
    }
    const int n = static_cast<int>(bars.values.size()) - 1;
    // max(n, 1) keeps the slot width finite when there are no pairs. Each bar takes the middle 70
    // % of its slot.
    const double slot = plotW / std::max(n, 1);
    for (int k = 1; k <= n; ++k) {
        double bx = left + (k - 1) * slot;
        if (bars.values[k]) {
            double bh = *bars.values[k] / axis.top * plotH;
            page.Fill(bx + slot * 0.15, bottom - bh, slot * 0.7, bh,
                      bars.red[k] ? ReplaceBar : bars.colour);
        }
        page.Font(6.5, bars.red[k], bars.red[k] ? WeakInk : Grey);
        page.Cell(bx - 1, bottom + 0.5, slot + 2, 4, QString::number(k), Qt::AlignHCenter);
    }
    if (bars.threshold) {
        double ty = bottom - *bars.threshold / axis.top * plotH;
        page.Line(left, ty, left + plotW, ty, Ink, Qt::DashLine);
        page.Font(6.5, false, Grey);
        page.Cell(left, bottom + 4.5, plotW, 4, "пунктир — " + bars.thresholdText,
                  Qt::AlignHCenter);
    }
    page.Frame(left, top, plotW, plotH);
}

double Charts(PdfPage& page, const LoadedLog& log, const PackFigures& pack, const Thresholds& t,
              double y) {
    const size_t n = pack.pairs.size();
    Bars capacity{"Ёмкость до " + Short(t.residualVoltage) + " В, мАч",
                  std::vector<std::optional<double>>(n + 1),
                  std::vector<bool>(n + 1),
                  CapacityBar,
                  {},
                  Short(t.capacityShare) + " % медианы: ниже — заменить"};
    Bars resistance{"Внутреннее сопротивление, мОм",
                    std::vector<std::optional<double>>(n + 1),
                    std::vector<bool>(n + 1),
                    ResistanceBar,
                    {},
                    Short(t.resistanceFactor) + " медианы: выше — заменить"};
    for (const PairFigures& p : pack.pairs) {
        // Values are indexed by pair number, so every pair number must lie within 1..n; slot 0
        // stays empty.
        capacity.values[p.pair] = p.capacity;
        resistance.values[p.pair] = p.resistance;
        capacity.red[p.pair] = resistance.red[p.pair] = p.replace;
    }
    // Example: a median of 6000 mAh with share 80 puts the line at 6000 × 80 / 100 = 4800 mAh.
    if (pack.medianCapacity)
        capacity.threshold = *pack.medianCapacity * t.capacityShare / 100;
    if (pack.medianResistance)
        resistance.threshold = *pack.medianResistance * t.resistanceFactor;
    const double h = 58, w = (Inner - 8) / 2;
    // A discharge shows both charts side by side, each (186 − 8) / 2 = 89 mm wide. A charge, whose
    // capacity is not counted, shows resistance alone across the full width.
    if (log.kind == CycleKind::Discharge) {
        DrawBars(page, capacity, Margin, y, w, h);
        DrawBars(page, resistance, Margin + w + 8, y, w, h);
    } else {
        DrawBars(page, resistance, Margin, y, Inner, h);
    }
    return y + h + 3;
}

// The last lines of the cycle journal, as many as fit above the footer.
void Events(PdfPage& page, const LoadedLog& log, double y) {
    if (log.events.isEmpty())
        return;
    page.Font(7.5);
    double line = page.LineHeight();
    // Counts the lines that fit between y and the footer, less 6 mm for the title. Example: y =
    // 240 with a 3.5 mm line gives (281 − 240 − 6) / 3.5 = 10, clamped to 8 when the journal holds
    // that many.
    int room = static_cast<int>((FooterTop - y - 6) / line);
    int shown = std::clamp<int>(room, 0, std::min<int>(ShownEvents, log.events.size()));
    if (shown == 0)
        return;
    QString title = "События цикла";
    // The count is named when lines are left out, whether for lack of room or because the journal
    // kept only its last ones.
    if (shown < log.eventTotal)
        title += QString(" (последние %1 из %2)").arg(shown).arg(log.eventTotal);
    page.Font(9, true);
    y += page.Text(Margin, y, Inner, title) + 0.5;
    page.Font(7.5);
    for (const QString& event : log.events.mid(log.events.size() - shown)) {
        page.Cell(Margin - 1, y, Inner + 2, line, event, Qt::AlignLeft);
        y += line;
    }
}

void Footer(PdfPage& page, const LoadedLog& log, const PackFigures& pack, const Thresholds& t) {
    QStringList what{"Log-файл: " + QFileInfo(log.path).fileName(),
                     "U = " + Short(t.residualVoltage) + " В",
                     "заменить: ёмкость ниже " + Short(t.capacityShare) + " % медианы или R выше " +
                         Short(t.resistanceFactor) + " медианы"};
    QStringList how{QString("ступеней тока для R: в log-файле %1, измерено при работе %2")
                        .arg(pack.logSteps)
                        .arg(pack.liveSteps),
                    QString("Vandrel ") + ProgramVersion()};
    page.Font(7, false, Grey);
    // The footer sits at a fixed height, wherever the sections above ended.
    page.Line(Margin, FooterTop, Margin + Inner, FooterTop, Grey);
    page.Text(Margin, FooterTop + 1, Inner, what.join(" · ") + "\n" + how.join(" · "));
}

}  // namespace

const char* ProgramVersion() {
    return VANDREL_VERSION;
}

BarAxis BarAxisFor(double highest) {
    // Zero, negative and NaN give the default axis: top 1, step 1.
    if (!(highest > 0))
        return {};
    // About five ticks to the top.
    double raw = highest / 5;
    // Example: highest 1370 gives raw 274 and power 100. The first step not below 274 among 100,
    // 200, 250 and 500 is 500, and top is ceil(2.74) × 500 = 1500.
    double power = std::pow(10, std::floor(std::log10(raw)));
    double step = power * 10;
    for (double nice : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (nice * power >= raw) {
            step = nice * power;
            break;
        }
    }
    // The 1e-9 keeps an exact multiple from being bumped a step up by rounding: 1500 with step 500
    // stays 1500.
    return {std::ceil(highest / step - 1e-9) * step, step};
}

bool WritePdf(QIODevice& device, const LoadedLog& log, const PackFigures& pack, const Thresholds& t,
              const Heading& heading) {
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(600);
    writer.setTitle(KindTitle(log) + ": " + log.model);
    writer.setCreator(QString("Vandrel ") + ProgramVersion());
    PdfPage page(writer);
    // False when painting could not start on the device; nothing is drawn then.
    if (!page.Active())
        return false;
    // The sections must run in this order, each starting at the y the previous one returned.
    double y = Title(page, log, pack, heading, Margin);
    y = Summary(page, log, pack, t, y);
    y = Table(page, pack, t, y);
    y = Charts(page, log, pack, t, y);
    Events(page, log, y);
    Footer(page, log, pack, t);
    // The result of finishing the page is the function's result.
    return page.End();
}

}  // namespace report
