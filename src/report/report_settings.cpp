/*
 * Loads and saves the report's thresholds and shop heading through UserSettings, opening a fresh
 * settings object in each call. Reading checks each stored threshold against its range and falls
 * back to the Thresholds default. The residual voltage always comes from the caller and is never
 * stored.
 */
#include "report/report_settings.h"

#include "app/user_settings.h"

namespace report {
namespace {

const char* ShareKey = "report/capacityShare";
const char* FactorKey = "report/resistanceFactor";
const char* ShopKey = "report/shop";
const char* TechnicianKey = "report/technician";

// A stored value that is not a number within its range gives the default.
double Stored(const UserSettings& settings, const char* key, double fallback, double lowest,
              double highest) {
    bool ok = false;
    double value = settings.value(key).toDouble(&ok);
    // Example: a stored 150 for the capacity share, or text that is not a number, gives the
    // default; 0 and 100 are still accepted.
    return ok && value >= lowest && value <= highest ? value : fallback;
}

}  // namespace

Thresholds StoredThresholds(double residualVoltage) {
    UserSettings settings;
    Thresholds t;
    t.residualVoltage = residualVoltage;
    t.capacityShare = Stored(settings, ShareKey, t.capacityShare, 0, 100);
    // The factor must be at least 1, so the resistance line never falls below the median.
    t.resistanceFactor = Stored(settings, FactorKey, t.resistanceFactor, 1, 100);
    return t;
}

void StoreThresholds(const Thresholds& thresholds) {
    UserSettings settings;
    settings.setValue(ShareKey, thresholds.capacityShare);
    settings.setValue(FactorKey, thresholds.resistanceFactor);
}

Heading StoredShop() {
    UserSettings settings;
    Heading heading;
    heading.shop = settings.value(ShopKey).toString();
    heading.technician = settings.value(TechnicianKey).toString();
    return heading;
}

void StoreShop(const QString& shop, const QString& technician) {
    UserSettings settings;
    settings.setValue(ShopKey, shop);
    settings.setValue(TechnicianKey, technician);
}

}  // namespace report
