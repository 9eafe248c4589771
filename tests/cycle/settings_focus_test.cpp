// Leaving settings fields with real key presses, mouse clicks and focus changes on a real
// display (Xvfb): the offscreen platform does not move the focus as a desktop does.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>

#include "support/helpers.h"
#include "support/program_fixture.h"

class FocusTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        p->form.show();
        p->form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p->form));
        ClickTab(2);
    }
    QLineEdit* Edit(int n) { return p->form.Edit[n]; }
    void ClickTab(int index) {
        QTabBar* tabs = p->form.PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // Keys as the keyboard sends them: to whatever holds the focus in the window.
    void Keys(const QString& keys) {
        for (QChar c : keys)
            QTest::keyClick(p->form.windowHandle(), c.toLatin1());
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(p->form.windowHandle(), key, modifiers);
    }
    // Clicks into field `n` and deletes its text.
    void Empty(int n) {
        QTest::mouseClick(Edit(n), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return Edit(n)->hasFocus(); }, 2000));
        Key(Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key_Backspace);
        ASSERT_TRUE(WaitUntil([&] { return Edit(n)->hasFocus(); }, 2000));
    }
    // Waits for the focus in field `n`, handing the focus back to the window after a
    // message box as a window manager does (Xvfb runs none).
    bool FocusBackIn(int n) {
        return WaitUntil(
            [&] {
                if (!QApplication::activeWindow() && !QApplication::activeModalWidget())
                    p->form.activateWindow();
                return QApplication::focusWidget() == Edit(n);
            },
            2000);
    }
    // Boxes that came up since `seen`, after the focus has settled.
    size_t NewBoxes(size_t seen) {
        QTest::qWait(300);
        return boxes.Texts().size() - seen;
    }
};

TEST_F(FocusTest, ChangingThePageFromABadFieldBringsThePageAndFocusBack) {
    Empty(5);
    size_t seen = boxes.Texts().size();
    ASSERT_EQ(seen, 1u) << "the emptied field is reported as it is typed";
    ClickTab(0);
    ASSERT_TRUE(FocusBackIn(5));
    EXPECT_EQ(NewBoxes(seen), 1u) << "one box for the leave";
    EXPECT_EQ(boxes.Texts().back(), " - это не число");
    EXPECT_EQ(p->form.PageControl1->currentIndex(), 2) << "the settings page is back";
    Keys("77");
    EXPECT_EQ(Edit(5)->text(), "77") << "the user types into the field he sees";
    EXPECT_EQ(p->state.ChargeLimitMah, 77);
}

TEST_F(FocusTest, ChangingThePageFromAGoodFieldLeavesNoFocusInIt) {
    QTest::mouseClick(Edit(5), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Edit(5)->hasFocus(); }, 2000));
    ClickTab(0);
    EXPECT_EQ(NewBoxes(0), 0u);
    EXPECT_EQ(p->form.PageControl1->currentIndex(), 0);
    Keys("77");
    EXPECT_EQ(Edit(5)->text(), "3500") << "nothing typed reaches the hidden field";
    EXPECT_EQ(p->state.ChargeLimitMah, 3500);
}

TEST_F(FocusTest, TabOutOfABadFieldShowsOneBoxAndLeavesTheNextFieldAlone) {
    Edit(3)->setText(LocalQ("11,256"));  // its own leave would rewrite it as 11,26
    for (int run = 0; run < 5; ++run) {
        for (int n : {22, 24, 2}) {
            QString next = Edit(n + 1)->text();
            Empty(n);
            size_t seen = boxes.Texts().size();
            Key(Qt::Key_Tab);
            ASSERT_TRUE(FocusBackIn(n)) << n;
            EXPECT_EQ(NewBoxes(seen), 1u) << "Edit" << n << ", run " << run;
            EXPECT_EQ(boxes.Texts().back(), " - это не число");
            EXPECT_EQ(Edit(n + 1)->text(), next) << "the next field was never left";
            Keys("9");  // a good value again, so the next click leaves the field quietly
        }
    }
    EXPECT_FLOAT_EQ(p->state.MinPairVoltage, 11.256f);
}
