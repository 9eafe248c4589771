// The history page's file dialog on a real display (Xvfb): a path typed into it and Enter
// load the file, and nothing of the dialog, its name completer's list included, stays
// over the page to take the next click.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QTabBar>
#include <QTest>

#include "support/history_fixture.h"

class LoadDialogTest : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        F().show();
        F().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
        QTabBar* tabs = F().PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    }
    // Windows on screen besides the main one.
    static std::string OtherWindowsShown(QWidget* main) {
        std::string shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != main && w->isVisible())
                shown += std::string(w->metaObject()->className()) + " ";
        }
        return shown;
    }
};

TEST_F(LoadDialogTest, TypedPathAndEnterLeaveNothingOverThePage) {
    // Names that share their start, so the completer offers a list while the path is typed.
    QStringList paths;
    for (const char* name : {"DC a.log", "DC ab.log", "DC abc.log"})
        paths << Write(GenerateLog({"Akva", 3 + int(paths.size()), 2, ','}), name);
    QFileDialog* dialog = F().OpenDialog1;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const QString& path = paths[round % paths.size()];
        bool listShown = false;
        QTimer::singleShot(200, [&] {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(name);
            QTest::keyClicks(name, path);
            QTest::qWait(150);
            for (QCompleter* completer : dialog->findChildren<QCompleter*>())
                listShown = listShown || completer->popup()->isVisible();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::qWait(50);
            // Enter may first take the completer's choice; a second one opens the file.
            if (dialog->isVisible())
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Still open: the test has failed, and must not hang the suite.
            QTimer::singleShot(5000, dialog, &QDialog::reject);
        });
        QTest::mouseClick(F().BitBtn1, Qt::LeftButton);
        EXPECT_EQ(S().HistoryCount, 3 + round % 3 + 2) << "the typed file was loaded";
        F().Timer3.stop();
        QTest::qWait(100);
        EXPECT_EQ(OtherWindowsShown(&F()), "") << "the completer's list was shown: " << listShown;
        // The next click lands on the page, not on a leftover list.
        bool before = Box(3)->isChecked();
        QTest::mouseClick(Box(3), Qt::LeftButton, {}, QPoint(6, Box(3)->height() / 2));
        EXPECT_NE(Box(3)->isChecked(), before);
    }
}
