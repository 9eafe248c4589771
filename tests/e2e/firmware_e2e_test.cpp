/*
 * One firmware update against a simulator that writes the lines it receives into an image file. A
 * 2000-line Intel HEX file is sent twice: first the device aborts the attempt, then four errors
 * are injected into the second attempt, and the user clicks Button 8 to retry twice. The test ends
 * with the update done, the image equal to the parsed file, no message boxes, and the mode
 * commands running again.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/program.h"
#include "firmware/firmware_update.h"
#include "formats/firmware_file.h"
#include "support/helpers.h"
#include "support/hex_file.h"
#include "support/message_catcher.h"
#include "support/sim_bench.h"

TEST(FirmwareEndToEnd, TwoThousandLinesGoThroughEveryKindOfError) {
    QTemporaryDir folder;
    QString image = folder.filePath("image.hex");
    QString firmware = folder.filePath("firmware.hex");
    // The write sits in its own scope so the QFile is closed and flushed before the update reads
    // it.
    std::string hex = IntelHex(2000);
    {
        QFile f(firmware);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(hex.data(), static_cast<qint64>(hex.size()));
    }
    SimProcess sim({"--image", image.toStdString()});
    MessageCatcher boxes;
    Program p({QString::fromStdString(sim.Port())}, Program::Options{true, folder.path()});
    // The update starts only once the port is open and a model has been identified.
    ASSERT_TRUE(WaitUntil([&] { return p.state.PortHandle > 0 && p.state.EcuModel != 0; }, 12000));

    // A first attempt that the device aborts; the update can always be started again.
    sim.Control("fw-inject terminate 50");
    ASSERT_TRUE(p.firmware.StartUpdate(firmware));
    ASSERT_TRUE(WaitUntil([&] { return p.form.Label[34]->text() == "UpdateTerminate"; }, 10000));
    EXPECT_EQ(p.state.LinkMode, "update");
    // Timer1 stays stopped while the link is in update mode and runs again once the update is
    // done.
    EXPECT_FALSE(p.form.Timer1.isActive());

    sim.Control("fw-inject beginofstr 100");
    sim.Control("fw-inject flasherror 300");
    sim.Control("fw-inject checksum 500");
    sim.Control("fw-inject silent 700");
    ASSERT_TRUE(p.firmware.StartUpdate(firmware));
    // The test expects exactly two stops that need Button 8; the other injected errors must be
    // recovered without it, or LinkMode never reaches "work". The result of the wait on Timer4 is
    // ignored, so a missed restart shows up in the next wait.
    for (int error = 0; error < 2; ++error) {
        ASSERT_TRUE(WaitUntil(
            [&] { return !p.form.Button[8]->isHidden() && !p.form.Timer4.isActive(); }, 20000));
        p.form.Button[8]->click();
        WaitUntil([&] { return p.form.Timer4.isActive(); }, 3000);
    }
    ASSERT_TRUE(WaitUntil([&] { return p.state.LinkMode == "work"; }, 60000));
    EXPECT_EQ(p.form.Label[34]->text(), "Прошивка обновлена");
    EXPECT_EQ(p.form.CGauge1->Percent(), 100);
    EXPECT_TRUE(p.form.Timer1.isActive());
    EXPECT_TRUE(p.form.Button[8]->isHidden());
    EXPECT_EQ(FileLines(image), formats::ParseFirmwareFile(hex).lines)
        << "the device holds the file as sent";
    EXPECT_TRUE(boxes.Texts().empty());

    // The empty prefix matches every command, so done is the time of the last one received before
    // the check.
    long done = sim.ReceivedStartingWith("").back().first;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Any "sb" later than done shows that the mode commands resumed after the update.
            for (auto& [ms, text] : sim.ReceivedStartingWith("sb")) {
                if (ms > done)
                    return true;
            }
            return false;
        },
        3000))
        << "the mode commands resume";
}
