// The history page's file dialog on a real display (Xvfb): a path typed into it and Enter
// load the file, and nothing of the dialog, its name completer's list included, stays
// over the page to take the next click.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QTabBar>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include "app/application.h"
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

// With the program's Russian texts the type column names a folder «Папка» (Debian's Qt
// texts lack it), and the size, type and date columns show whole beside the name.
// VANDREL_TEST_SHOTS=DIR keeps a picture of the dialog there, to look at.
TEST_F(LoadDialogTest, ColumnsShowWholeAndInRussian) {
    QTranslator qtTexts, extraTexts;
    ASSERT_TRUE(InstallQtRussianTexts(qtTexts, extraTexts)) << "qt6-translations-l10n missing";
    QDir(logs->path()).mkdir("Папка");
    Write(GenerateLog({"Akva", 3, 2, ','}), "DC 2026.12.15 064419.log");
    QFileDialog* dialog = F().OpenDialog1;
    QString type, cut = "the dialog's list did not load";
    QTimer::singleShot(100, [&] {
        auto* view = dialog->findChild<QTreeView*>("treeView");
        ASSERT_TRUE(view);
        QAbstractItemModel* model = view->model();
        if (!QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 2; }, 5000)) {
            dialog->reject();
            return;
        }
        QTest::qWait(200);  // the model fills the other columns in a thread of its own
        cut.clear();
        QHeaderView* header = view->header();
        for (int column = 1; column < header->count(); ++column) {
            if (header->sectionSize(column) <
                static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column))
                cut += model->headerData(column, Qt::Horizontal).toString() + " ";
        }
        if (header->length() > view->viewport()->width())
            cut += "(wider than the list)";
        for (int row = 0; row < 2; ++row) {
            QModelIndex name = model->index(row, 0, view->rootIndex());
            if (name.data().toString() == "Папка")
                type = model->index(row, 2, view->rootIndex()).data().toString();
        }
        if (qEnvironmentVariableIsSet("VANDREL_TEST_SHOTS"))
            dialog->grab().save(QDir(qEnvironmentVariable("VANDREL_TEST_SHOTS"))
                                    .filePath("load_dialog_" + QLocale().name() + ".png"));
        dialog->reject();
    });
    QTimer::singleShot(10000, dialog, &QDialog::reject);  // failed, but the suite goes on
    QTest::mouseClick(F().BitBtn1, Qt::LeftButton);
    EXPECT_EQ(type, "Папка");
    EXPECT_EQ(cut, "") << "columns cut";
}
