#include <gtest/gtest.h>

#include "support/program_fixture.h"

using ReceiveCountTest = ProgramTest;

// Four days of flood at 57600 baud pass 2 GiB; the count goes on past it.
TEST_F(ReceiveCountTest, CountGoesOnPastTwoGibibytes) {
    p->state.RxTotal = 2147483647LL - 100;
    Feed(std::string(255, 'x'));
    EXPECT_EQ(p->state.RxTotal, 2147483647LL + 155);
    // The count is shown with the next repaint of the live bars.
    EXPECT_TRUE(WaitUntil(
        [&] { return p->form.StatusBar1->PanelText(2) == "Всего принято 2147483802 байт"; }, 1000))
        << p->form.StatusBar1->PanelText(2).toStdString();
}
