/*
 * Classifies one analyzer line. Boot loader replies and fault tokens are matched first. Then the
 * first model word that opens the line makes it an identification and its measurement is read.
 * Otherwise a version, measuring-chip or lost-controller prefix sets the kind. Readers stop at the
 * first value that does not convert, record it through Bad and clear valid, keeping the fields
 * already read.
 */
#include "formats/device_line.h"

#include "formats/device_fields.h"
#include "platform/numtext/numtext.h"

namespace formats {
namespace {

using line_fields::BeginsWith;
using line_fields::FieldName;

// The model code whose pairs are written in reverse, compared with DeviceModel::code.
constexpr int PriusCode = 3;

struct Reply {
    const char* word;
    BootReply reply;
};
constexpr Reply Replies[] = {
    {"THIS IS A COMMAND \"UPDATE\"!!!", BootReply::UpdateCommand},
    {"BeginOfStr not", BootReply::NoLineBegin},
    {"FlashOK", BootReply::FlashOk},
    {"FlashError", BootReply::FlashError},
    {"UpdateTerminate", BootReply::Terminated},
    {"CheckSumOK", BootReply::CheckSumOk},
    {"ErrorCheckSum", BootReply::CheckSumError},
    {"I has received a line", BootReply::LineReceived},
    {"USART2 is ready.", BootReply::Ready},
};

// Returns false so that a reader can stop with a single return statement.
bool Bad(DeviceLine& out, DeviceLine::Field field, int index = 0) {
    out.badField = field;
    out.badIndex = index;
    return false;
}

// The pairs in the order the window reads them, each from its model's field; false at
// the first that does not convert.
bool Pairs(std::string_view line, DeviceLine& out) {
    const DeviceModel& model = *out.model;
    for (int n = 0; n < model.pairs; ++n) {
        // Pairs go from the highest down: for the 14-pair Prius, n=0 gives pair 14, which
        // PairField maps to field V1, while for the 10-pair Akva, n=0 gives pair 10 in field V10.
        // A pair whose field is absent stays unset and does not stop the reading.
        int pair = model.code == PriusCode ? 14 - n : model.pairs - n;
        if (auto text = line_fields::Value(line, FieldName('V', PairField(model, pair)))) {
            auto value = line_fields::Number(*text);
            if (!value)
                return Bad(out, DeviceLine::Field::Pair, pair);
            out.pairVoltage[pair] = *value;
        }
    }
    return true;
}

// An absent field counts as read and leaves target unset. A present one that does not convert
// empties target and returns false.
bool Reading(std::string_view line, std::string_view name, std::optional<float>& target) {
    auto text = line_fields::Value(line, name);
    if (!text)
        return true;
    target = line_fields::Reading(*text);
    return target.has_value();
}

bool Measurement(std::string_view line, DeviceLine& out) {
    if (!Pairs(line, out))
        return false;
    // The cap keeps t within the bounds of temperature, whatever a model declares.
    for (int t = 1; t <= out.model->sensors && t <= DeviceMaxSensors; ++t) {
        if (!Reading(line, FieldName('T', t), out.temperature[t]))
            return Bad(out, DeviceLine::Field::Sensor, t);
    }
    if (!Reading(line, "ACC=", out.acc))
        return Bad(out, DeviceLine::Field::Acc);
    // The current accepts no "nan": only a device number converts.
    if (auto text = line_fields::Value(line, "I=")) {
        out.current = line_fields::Number(*text);
        if (!out.current)
            return Bad(out, DeviceLine::Field::Current);
    }
    return true;
}

bool MeasuringChip(std::string_view line, DeviceLine& out) {
    if (!Reading(line, "U_1=", out.internalVoltage))
        return false;
    size_t at = line.find("I_1=");
    // Without "I_1=" the current stays unset and the line stays valid.
    if (at == std::string_view::npos)
        return true;
    // The current is read up to the second digit after its point.
    std::string_view rest = line.substr(at + 4);
    size_t point = rest.find('.');
    // After "I_1=", "nan,…" gives "nan" and reads as 0, "1.2345,…" gives "1.23", and text with no
    // point gives its first two characters.
    std::string_view text = rest.substr(0, 3) == "nan"        ? rest.substr(0, 3)
                            : point == std::string_view::npos ? rest.substr(0, 2)
                                                              : rest.substr(0, point + 3);
    out.internalCurrent = line_fields::Reading(text);
    return out.internalCurrent.has_value();
}

bool Version(std::string_view version, DeviceLine& out) {
    out.version.assign(version);
    // The line is valid only when the version text converts as a device number.
    out.versionValue = numtext::ParseDeviceNumber(version);
    return out.versionValue.has_value();
}

}  // namespace

int PairField(const DeviceModel& model, int pair) {
    // Since field i is pair 15 - i, the mapping is its own inverse: pair 1 is field 14, and pair
    // 14 is field 1.
    return model.code == PriusCode ? 15 - pair : pair;
}

DeviceLine ParseDeviceLine(std::string_view line, bool earlier) {
    DeviceLine out;
    // No break: when several words begin the line, the later entry wins, and boot and fault are
    // noted whatever kind follows.
    for (const Reply& reply : Replies) {
        if (BeginsWith(line, reply.word))
            out.boot = reply.reply;
    }
    for (const DeviceFault& fault : DeviceFaults) {
        if (BeginsWith(line, fault.token))
            out.fault = &fault;
    }
    for (const DeviceModel& model : DeviceModels) {
        // With `earlier`, a model the earlier edition lacks is skipped, so its line falls through
        // to the prefix checks below.
        if (BeginsWith(line, model.word) && (model.earlier || !earlier)) {
            out.kind = DeviceLine::Kind::Identification;
            out.model = &model;
            out.valid = Measurement(line, out);
            return out;
        }
    }
    if (BeginsWith(line, "FW_Ver ")) {
        // "FW_Ver 1.5\r" (11 characters) gives substr(7, 3), "1.5". A line of 8 characters or
        // fewer gives empty text, which does not convert.
        out.kind = DeviceLine::Kind::FirmwareVersion;
        // The version stands between "FW_Ver " and the final CR.
        out.valid = Version(line.size() > 8 ? line.substr(7, line.size() - 8) : "", out);
    } else if (BeginsWith(line, "HW_Ver")) {
        out.kind = DeviceLine::Kind::HardwareVersion;
        // Four characters after "HW_Ver" and one separator: "HW_Ver 2.10\r" gives "2.10".
        out.valid = Version(line.size() > 7 ? line.substr(7, 4) : "", out);
    } else if (BeginsWith(line, "INA226")) {
        out.kind = DeviceLine::Kind::MeasuringChip;
        out.valid = MeasuringChip(line, out);
    } else if (BeginsWith(line, "Communication with the HV controller")) {
        // This line carries no values, so valid stays true.
        out.kind = DeviceLine::Kind::EcuLost;
    }
    return out;
}

}  // namespace formats
