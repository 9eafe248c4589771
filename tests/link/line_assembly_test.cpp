/*
 * Checks LineAssembler, which collects received bytes into a caller's buffer and calls back once
 * for each line ending at a carriage return. It keeps the CR, drops line feeds and empties the
 * buffer after each line. It skips an over-long line up to its next CR.
 */
#include "link/line_assembly.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gathers each completed line by copying the buffer inside the callback, before the assembler
// empties it.
struct Assembly {
    LineAssembler assembler;
    std::string buffer;
    std::vector<std::string> lines;

    void Feed(const std::string& bytes) {
        assembler.Feed(buffer, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                       [&] { lines.push_back(buffer); });
    }
};

}  // namespace

TEST(LineAssembly, LineSplitOverTwoBatchesIsHandledOnceWhole) {
    Assembly a;
    a.Feed("Pri");
    EXPECT_TRUE(a.lines.empty());
    a.Feed("us V1=15.02,\r\n");
    ASSERT_EQ(a.lines.size(), 1u);
    EXPECT_EQ(a.lines[0], "Prius V1=15.02,\r");
    EXPECT_EQ(a.buffer, "");
}

TEST(LineAssembly, TwoLinesInOneBatchWithCrLfAndCr) {
    Assembly a;
    a.Feed("FW_Ver 3.1\r\nHW_Ver 1.10\r");
    EXPECT_EQ(a.lines, (std::vector<std::string>{"FW_Ver 3.1\r", "HW_Ver 1.10\r"}));
}

TEST(LineAssembly, LfInsideALineIsDroppedAndTheHalvesJoin) {
    Assembly a;
    a.Feed("Vo\nxy V1=1,\r");
    EXPECT_EQ(a.lines, std::vector<std::string>{"Voxy V1=1,\r"});
}

// 299 letters plus the CR, split at byte 255, must come back as one line of 300 bytes.
TEST(LineAssembly, BatchesOf255And45LoseAndDoubleNothing) {
    std::string payload;
    for (int i = 0; i < 299; ++i)
        payload += static_cast<char>('a' + i % 26);
    payload += '\r';
    Assembly a;
    a.Feed(payload.substr(0, 255));
    a.Feed(payload.substr(255));
    ASSERT_EQ(a.lines.size(), 1u);
    EXPECT_EQ(a.lines[0], payload);
}

TEST(LineAssembly, ALineWithoutCrPastTheCapIsDroppedUpToTheNextCr) {
    Assembly a;
    a.Feed(std::string(LineAssembler::MaxLineLength + 100, 'x'));
    EXPECT_LT(a.buffer.size(), LineAssembler::MaxLineLength);
    EXPECT_TRUE(a.assembler.Discarding());
    a.Feed("tail of the noise\rVoxy V1=1,\r");
    EXPECT_EQ(a.lines, std::vector<std::string>{"Voxy V1=1,\r"})
        << "receiving goes on after the cap";
}
