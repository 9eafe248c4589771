// vandrel-loggen: writes a made-up cycle log, for trying the history page by hand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "log_generator.h"

// An option that takes a value reads the next argument and skips it. At the end of the list the
// value is "", so atoi gives 0, and an empty model name makes GenerateLog fall back to the Prius.
int main(int argc, char* argv[]) {
    LogSpec spec;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--model") {
            spec.model = v, ++i;
        } else if (a == "--records") {
            spec.records = std::atoi(v), ++i;
        } else if (a == "--weak-pair") {
            spec.weakPair = std::atoi(v), ++i;
        } else if (a == "--point") {
            spec.separator = '.';
        } else if (a == "--charge") {
            spec.charge = true;
        } else if (a == "--seed") {
            spec.seed = static_cast<uint32_t>(std::atoi(v)), ++i;
        } else if (a.starts_with("-")) {
            out = nullptr;  // --help or a mistyped option: a file of that name helps nobody
            break;
        } else {
            // A bare argument names the output file, and a later one replaces an earlier one.
            out = argv[i];
        }
    }
    if (!out) {
        std::puts(
            "vandrel-loggen [--model NAME] [--records N] [--weak-pair K] [--point] "
            "[--charge] [--seed N] FILE\n"
            "The first data line is taken at rest (I=0), as the analyzer's usually is.");
        return 2;
    }
    // Binary mode writes the log's CR LF line ends unchanged.
    std::ofstream(out, std::ios::binary) << GenerateLog(spec);
    return 0;
}
