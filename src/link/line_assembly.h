#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Assembles received bytes into lines: CR ends a line (and stays on it), LF is dropped
// wherever it stands. A run of bytes without CR longer than any real line is dropped
// up to the next CR, so a noisy line cannot grow the buffer without bound.
class LineAssembler {
  public:
    static constexpr size_t MaxLineLength = 2048;

    // Calls `onLine()` for every complete line; the line is in `line` at that moment and
    // is emptied after the call.
    template <class OnLine>
    void Feed(std::string& line, const uint8_t* bytes, size_t count, OnLine&& onLine) {
        for (size_t i = 0; i < count; ++i) {
            const char c = static_cast<char>(bytes[i]);
            if (c == '\n')
                continue;
            if (discarding) {
                if (c == '\r')
                    discarding = false;
                continue;
            }
            line.push_back(c);
            if (c == '\r') {
                onLine();
                line.clear();
            } else if (line.size() >= MaxLineLength) {
                line.clear();
                discarding = true;
            }
        }
    }

    bool Discarding() const { return discarding; }

  private:
    bool discarding = false;
};
