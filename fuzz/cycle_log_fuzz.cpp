// The cycle log's reader on its own, at its own speed, with what it must keep true:
// no record holds more pairs or sensors than the header before it allows, and a log read
// whole, written back by the cycle's writer, reads as the same records, in either
// decimal separator.
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/cycle_log_format.h"

namespace {

using formats::LogParse;
using formats::LogRecord;

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

// Each record holds no value beyond the layout in force when it was read.
void CheckLayout(const LogParse& parse, const formats::LogOptions& options) {
    int pairs = options.pairs, sensors = options.sensors;
    for (const LogRecord& r : parse.records) {
        if (r.model) {
            pairs = r.model->pairs;
            sensors = r.model->sensors;
            Check(!r.capacity && !r.current, "a header holds no values");
            continue;
        }
        for (int k = pairs + 1; k <= formats::LogMaxPairs; ++k)
            Check(!r.pairVoltage[k], "a pair beyond the header's");
        for (int t = sensors + 1; t <= formats::LogMaxSensors; ++t)
            Check(!r.temperature[t], "a sensor beyond the header's");
        Check(r.line.size() <= size_t(formats::LogLongestLine), "a line longer than allowed");
    }
}

bool Whole(const LogRecord& r, int pairs, int sensors) {
    bool whole = r.capacity && r.current && r.acc;
    for (int k = 1; k <= pairs && whole; ++k)
        whole = r.pairVoltage[k] && std::isfinite(*r.pairVoltage[k]);
    for (int t = 1; t <= sensors && whole; ++t)
        whole = r.temperature[t] && std::isfinite(*r.temperature[t]);
    // The reader takes Q as a 32-bit whole number; a float beyond it is not written back.
    return whole && std::isfinite(*r.current) && std::isfinite(*r.acc) &&
           std::fabs(*r.capacity) < 2147483520.0f;
}

formats::LogLineValues Values(const LogRecord& r, int pairs, int sensors) {
    formats::LogLineValues v;
    v.capacity = *r.capacity;
    v.current = *r.current;
    v.acc = *r.acc;
    v.pairs = pairs;
    v.sensors = sensors;
    for (int k = 1; k <= pairs; ++k)
        v.pairVoltage[k] = *r.pairVoltage[k];
    for (int t = 1; t <= sensors; ++t)
        v.temperature[t] = *r.temperature[t];
    return v;
}

// The whole records of a log read whole, written back under its header.
std::string WrittenBack(const LogParse& parse) {
    std::string log(parse.records.front().line);
    log += '\n';
    for (const LogRecord& r : parse.records) {
        if (!r.model && Whole(r, parse.pairs, parse.sensors))
            log += formats::LogDataLine(Values(r, parse.pairs, parse.sensors));
    }
    return log;
}

// The data lines with "," and "." swapped; the header as it was.
std::string OtherSeparator(std::string text) {
    for (size_t i = text.find('\n'); i < text.size(); ++i)
        text[i] = text[i] == ',' ? '.' : text[i] == '.' ? ',' : text[i];
    return text;
}

// Written back once, the text is the writer's own: read again (in either separator) and
// written again, it is the very same text.
void CheckRoundTrip(const LogParse& parse) {
    const bool oneHeader =
        std::count_if(parse.records.begin(), parse.records.end(),
                      [](const LogRecord& r) { return r.model != nullptr; }) == 1;
    if (parse.outcome != LogParse::Outcome::Read || parse.truncated || !parse.header ||
        !oneHeader || !parse.records.front().model || parse.tornAtLine)
        return;
    const std::string once = WrittenBack(parse);
    for (const std::string& text : {once, OtherSeparator(once)}) {
        LogParse again = formats::ParseCycleLog(text);
        // A value the writer cannot put in the line's room (1e30 in full) is no round trip.
        if (again.outcome == LogParse::Outcome::LineTooLong)
            return;
        Check(again.outcome == LogParse::Outcome::Read, "a written log reads");
        Check(again.header == parse.header, "the header reads back");
        Check(WrittenBack(again) == once, "the records read back as written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "cycle_log_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The first byte chooses the edition and whether the bytes are a whole file.
    formats::LogOptions options;
    if (size > 0) {
        options.earlier = data[0] & 1;
        options.whole = !(data[0] & 2);
        ++data;
        --size;
    }
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    LogParse parse = formats::ParseCycleLog(bytes, options);
    Check(parse.consumed <= bytes.size(), "consumed within the input");
    Check(parse.records.size() <= size_t(formats::LogMaxLines), "at most the lines kept");
    CheckLayout(parse, options);
    if (!options.earlier && options.whole)
        CheckRoundTrip(parse);
    return 0;
}
