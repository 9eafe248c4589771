// The device line reader on its own: each line's kind, and no pair or sensor beyond what
// the model that sent it has.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/device_line.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "device_line_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Each line of the input, as the line assembly hands them over, in both editions.
    for (size_t at = 0; at <= bytes.size();) {
        size_t end = bytes.find('\n', at);
        std::string_view line = bytes.substr(at, end == std::string_view::npos ? end : end - at);
        for (bool earlier : {false, true}) {
            formats::DeviceLine parsed = formats::ParseDeviceLine(line, earlier);
            const bool identified = parsed.kind == formats::DeviceLine::Kind::Identification;
            Check(identified == (parsed.model != nullptr), "a model exactly for an identification");
            if (!parsed.model)
                continue;
            Check(!earlier || parsed.model->earlier, "a model the edition knows");
            for (int k = parsed.model->pairs + 1; k <= formats::DeviceMaxPairs; ++k)
                Check(!parsed.pairVoltage[k], "a pair beyond the model's");
            for (int t = parsed.model->sensors + 1; t <= formats::DeviceMaxSensors; ++t)
                Check(!parsed.temperature[t], "a sensor beyond the model's");
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return 0;
}
