#pragma once

#include <QString>
#include <QStringList>

#include "report/pair_figures.h"

namespace report {

// The columns of the pair table, the same in the PDF and the CSV: their headers, and
// each pair's cells as texts in the locale's decimal separator ("н/д" where a figure is
// not known).
QStringList TableHeader(const Thresholds& thresholds);
QStringList TableRow(const PairFigures& pair);
// Why a pair is to be replaced: «ёмкость», «R» or «ёмкость и R»; empty for «норма».
QString ReplaceReason(const PairFigures& pair);

// Who the report is for and from: the pack the cycle is recorded under in the pack book
// and the shop's name and technician from the settings. What is empty is left out.
struct Heading {
    QString pack;  // its label
    QString vin;
    QString customer;
    QString car;
    QString shop;
    QString technician;

    // «Пакет: …», «VIN: …», «Клиент: …», «Автомобиль: …», then «Мастерская: …»,
    // «Техник: …»: the pack's facts and the shop's, each as (name, value).
    std::vector<std::pair<QString, QString>> PackFacts() const;
    std::vector<std::pair<QString, QString>> ShopFacts() const;
};

inline const QString NotKnown = "н/д";
inline const QString ReplaceVerdict = "заменить";
inline const QString FineVerdict = "норма";

// A number as a person types it, with a point or a comma as the separator.
std::optional<double> ReadNumber(const QString& text);
// A number with `decimals` decimals, the locale's separator, no exponent.
QString Number(double value, int decimals);
// "13" or "13,5": the voltage U or a threshold as a person writes it.
QString Short(double value);
// "ч мин" of a duration in hours.
QString Duration(double hours);
// "3, 1, 5" or "нет".
QString PairList(const std::vector<int>& pairs);

}  // namespace report
