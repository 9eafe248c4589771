/*
 * Turns the command line into SimOptions, checks the model, starts the Simulator and hands over to
 * its run loop. Options with one value go through a table of setter lambdas that write into
 * options. The K=VALUE options fill per-pair maps through PairValue. The exit code is 2 for bad
 * arguments, 1 when Start fails, and otherwise whatever Run returns.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "point_text.h"
#include "simulator.h"

namespace {

// "K=VALUE" with K a pair number 1..20 and VALUE a number written with ".".
bool PairValue(const std::string& text, std::map<int, double>& into) {
    // The pair number must fill everything before '=' and the value everything after it. For
    // example, "3=0.15" stores 0.15 under key 3, while "21=1", "3=-1" and "3=0.15x" are rejected.
    // A repeated pair overwrites the earlier value.
    size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    const char* last = text.data() + text.size();
    int pair = 0;
    double value = 0;
    auto [pairEnd, pairError] = std::from_chars(text.data(), text.data() + equals, pair);
    auto [valueEnd, valueError] = std::from_chars(text.data() + equals + 1, last, value);
    // The negated comparison rejects negative values and NaN alike.
    if (pairError != std::errc() || pairEnd != text.data() + equals || pair < 1 || pair > 20 ||
        valueError != std::errc() || valueEnd != last || !(value >= 0)) {
        return false;
    }
    into[pair] = value;
    return true;
}

void Usage() {
    std::puts(
        "vandrel-sim: the battery analyzer on a pseudo-terminal.\n"
        "Prints \"PORT <path>\" and serves until stopped; give the path to vandrel.\n"
        "  --model NAME         Prius Voxy Akva Fielder Sai GS450h Crown Camry NX300h (Prius)\n"
        "  --interval MS        measurement line interval (200)\n"
        "  --link PATH          also reach the port under PATH (a symlink)\n"
        "  --control PATH       a FIFO for control lines (stdin takes them too)\n"
        "  --log PATH           append what was received, with time stamps in ms\n"
        "  --image PATH         the firmware lines the boot loader took\n"
        "  --fw VERSION         firmware version reported (3.1)\n"
        "  --hw VERSION         hardware version reported (1.10)\n"
        "  --weak-pair N        the weak pair, 0 for none (3)\n"
        "  --capacity MAH       pair capacity (6500)\n"
        "  --resistance K=OHMS  internal resistance of pair K (0.06; the weak pair 0.15),\n"
        "                       may be given for several pairs\n"
        "  --pair-capacity K=SHARE  pair K holds SHARE of --capacity (the weak pair 0.55)\n"
        "  --soc VALUE          state of charge at start, 0..1 (0.8)\n"
        "  --speed X            charge moves X times faster than real time (1)\n"
        "  --seed N             noise seed (1)\n"
        "Control lines: fault reverse|mosfet|load, lose-ecu, restore-ecu, model NAME,\n"
        "  silent SECONDS, flood SECONDS, send TEXT, soc VALUE, speed X, quit,\n"
        "  fw-inject beginofstr|flasherror|checksum|silent|double|terminate N");
}

}  // namespace

int main(int argc, char* argv[]) {
    SimOptions options;
    using Setter = std::function<void(const std::string&)>;
    // Numeric setters do not report bad text: atoi and PointNumber give 0 for a non-number, and
    // the interval is raised to at least 1 ms.
    const std::map<std::string, Setter> setters = {
        {"--model", [&](const std::string& v) { options.model = v; }},
        {"--interval",
         [&](const std::string& v) { options.intervalMs = std::max(1, std::atoi(v.c_str())); }},
        {"--link", [&](const std::string& v) { options.linkPath = v; }},
        {"--control", [&](const std::string& v) { options.controlPath = v; }},
        {"--log", [&](const std::string& v) { options.logPath = v; }},
        {"--image", [&](const std::string& v) { options.imagePath = v; }},
        {"--fw", [&](const std::string& v) { options.firmwareVersion = v; }},
        {"--hw", [&](const std::string& v) { options.hardwareVersion = v; }},
        {"--weak-pair", [&](const std::string& v) { options.weakPair = std::atoi(v.c_str()); }},
        {"--capacity", [&](const std::string& v) { options.capacityMah = PointNumber(v); }},
        {"--soc", [&](const std::string& v) { options.stateOfCharge = PointNumber(v); }},
        {"--speed", [&](const std::string& v) { options.speed = PointNumber(v); }},
        {"--seed",
         [&](const std::string& v) { options.seed = static_cast<uint32_t>(std::atoi(v.c_str())); }},
    };
    // These point into options, so PairValue writes straight into the maps the Simulator
    // constructor applies.
    const std::map<std::string, std::map<int, double>*> pairSetters = {
        {"--resistance", &options.resistanceOhms},
        {"--pair-capacity", &options.capacityShare},
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help is seen only at its position, so a bad option before it still ends the run with
        // code 2.
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        if (auto pairSetter = pairSetters.find(arg); pairSetter != pairSetters.end()) {
            // A missing value and a malformed one get the same message.
            if (i + 1 >= argc || !PairValue(argv[i + 1], *pairSetter->second)) {
                std::fprintf(stderr, "vandrel-sim: %s needs K=VALUE, K a pair 1..20\n",
                             arg.c_str());
                return 2;
            }
            ++i;
            continue;
        }
        auto setter = setters.find(arg);
        if (setter == setters.end()) {
            std::fprintf(stderr, "vandrel-sim: unknown option %s\n", arg.c_str());
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vandrel-sim: %s needs a value\n", arg.c_str());
            return 2;
        }
        // The value is taken as given, even when it starts with "-".
        setter->second(argv[++i]);
    }
    // Checked here because the Simulator constructor dereferences FindEcuModel's result without a
    // check.
    if (!FindEcuModel(options.model)) {
        std::fprintf(stderr, "vandrel-sim: unknown model %s\n", options.model.c_str());
        return 2;
    }
    Simulator simulator(options);
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "vandrel-sim: %s\n", error.c_str());
        return 1;
    }
    // The flush makes the port path reach a reader on a pipe at once, since a fully buffered
    // stdout would hold it until exit.
    std::printf("PORT %s\n", simulator.PortPath().c_str());
    std::fflush(stdout);
    return simulator.Run();
}
