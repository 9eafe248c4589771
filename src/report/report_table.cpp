/*
 * Turns pack figures into the texts of the report's pair table. ReadNumber and the formatters go
 * through numtext, so numbers are read and written with the locale's decimal separator. TableRow
 * fills a pair's cells in the column order TableHeader names, and the Heading methods keep only
 * the facts that have text.
 */
#include "report/report_table.h"

#include <cmath>

#include "platform/numtext/numtext.h"

namespace report {

std::optional<double> ReadNumber(const QString& text) {
    const QChar separator(numtext::DecimalSeparator());
    QString local = text;
    // Both a comma and a point become the locale's separator before parsing, so "13,5" and "13.5"
    // read the same in any locale; the work is done on a copy, so the caller's text stays as
    // given.
    local.replace(',', separator).replace('.', separator);
    return numtext::ParseNumber(local.toStdString());
}

QString Number(double value, int decimals) {
    // Enough significant digits that no figure of a pack turns into an exponent.
    return QString::fromStdString(numtext::FormatFixed(value, decimals, 15));
}

QString Short(double value) {
    return QString::fromStdString(numtext::FormatGeneral(value, 6));
}

QString Duration(double hours) {
    // Rounding to whole minutes comes before the split into hours and minutes. So 1.5 hours gives
    // 90 minutes, "1 ч 30 мин", and 0.999 hours gives 59.94 rounded to 60, "1 ч 0 мин", never "0 ч
    // 60 мин".
    long minutes = std::lround(hours * 60);
    return QString("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
}

QString PairList(const std::vector<int>& pairs) {
    QStringList numbers;
    for (int k : pairs)
        numbers << QString::number(k);
    // An empty list reads "нет" rather than an empty cell.
    return numbers.isEmpty() ? QString("нет") : numbers.join(", ");
}

namespace {

std::vector<std::pair<QString, QString>> Present(
    std::initializer_list<std::pair<QString, QString>> facts) {
    std::vector<std::pair<QString, QString>> present;
    for (const auto& fact : facts) {
        // A value of only spaces counts as empty and is left out. A kept value is stored trimmed,
        // and the facts keep the order they were given in.
        if (!fact.second.trimmed().isEmpty())
            present.push_back({fact.first, fact.second.trimmed()});
    }
    return present;
}

}  // namespace

std::vector<std::pair<QString, QString>> Heading::PackFacts() const {
    return Present({{"Пакет", pack}, {"VIN", vin}, {"Клиент", customer}, {"Автомобиль", car}});
}

std::vector<std::pair<QString, QString>> Heading::ShopFacts() const {
    return Present({{"Мастерская", shop}, {"Техник", technician}});
}

QStringList TableHeader(const Thresholds& t) {
    QString u = Short(t.residualVoltage) + " В";
    return {"№",
            "Ёмкость до " + u + ", мАч",
            "Дошла до " + u,
            "% медианы",
            "R, мОм",
            "U нач., В",
            "U мин., В",
            "U кон., В",
            "Место",
            "Вердикт",
            "Причина"};
}

QStringList TableRow(const PairFigures& p) {
    auto known = [](const std::optional<double>& value, int decimals) {
        return value ? Number(*value, decimals) : NotKnown;
    };
    // The cells follow TableHeader's column order. Without a capacity, the reached-voltage cell
    // reads "н/д" like the capacity itself. A rank of zero or less also reads "н/д".
    return {QString::number(p.pair),
            known(p.capacity, 0),
            p.capacity ? QString(p.reachedVoltage ? "да" : "нет") : NotKnown,
            known(p.sharePercent, ShareDecimals),
            known(p.resistance, ResistanceDecimals),
            Number(p.startVoltage, 2),
            Number(p.lowestVoltage, 2),
            Number(p.endVoltage, 2),
            p.rank > 0 ? QString::number(p.rank) : NotKnown,
            p.replace ? ReplaceVerdict : FineVerdict,
            ReplaceReason(p)};
}

QString ReplaceReason(const PairFigures& p) {
    // Both reasons are tested together first, so a pair that is low in capacity and high in
    // resistance reads "ёмкость и R" rather than only the first reason.
    if (p.lowCapacity && p.highResistance)
        return "ёмкость и R";
    if (p.lowCapacity)
        return "ёмкость";
    return p.highResistance ? "R" : "";
}

}  // namespace report
