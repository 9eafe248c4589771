// Two benches of one shop on one server book, each a whole program on a simulator: one in
// this test's window, one in a child process. The child is killed as a bench that loses its
// power, and this window's «Стенды» shows its row grey within a minute, while its own row
// stays fresh.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/program.h"
#include "book/bench_report.h"
#include "book/card_index.h"
#include "support/helpers.h"
#include "support/pg_cluster.h"
#include "support/sim_process.h"

namespace {

struct Row {
    QString state;
    QString age;
    bool grey = false;
};

std::optional<Row> FindRow(QTableWidget* table, const QString& name) {
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() != name)
            continue;
        return Row{table->item(row, 2)->text(), table->item(row, 1)->text(),
                   table->item(row, 0)->foreground().style() != Qt::NoBrush};
    }
    return std::nullopt;
}

// The child bench, killed at the end whatever happens.
struct ChildBench {
    ~ChildBench() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

}  // namespace

TEST(BenchesEndToEnd, ABenchThatLostItsPowerGoesGreyOnTheOthersBoard) {
    std::string why;
    PgCluster* cluster = PgCluster::Get(why);
    if (!cluster)
        GTEST_SKIP() << why;
    const QString uri = cluster->NewBook();
    ASSERT_FALSE(uri.isEmpty());
    // Both programs take the server's password from libpq's own variable.
    setenv("PGPASSWORD", PgCluster::Password, 1);
    QTemporaryDir dir;
    SimProcess here({"--model", "Prius"});
    SimProcess there({"--model", "Prius"});

    ChildBench child;
    child.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.process.start(VANDREL_BENCH_CHILD_PATH,
                        {QString::fromStdString(there.Port()), "2", uri, dir.filePath("two")});
    ASSERT_TRUE(child.process.waitForStarted(5000));

    Program program({QString::fromStdString(here.Port()), "1"},
                    Program::Options{.logFolder = dir.filePath("one"), .bookPath = uri});
    program.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.form));
    ASSERT_TRUE(WaitUntil([&] { return program.state.EcuModel != 0; }, 15000));
    ASSERT_TRUE(WaitUntil([&] { return child.process.canReadLine(); }, 30000))
        << "the child bench never started its discharge";
    EXPECT_EQ(child.process.readLine().trimmed(), "discharging");

    program.form.BookButton->click();
    CardIndex* card = program.book.Window();
    ASSERT_TRUE(card);
    auto* tabs = card->findChild<QTabWidget*>("CardTabs");
    auto* table = card->findChild<QTableWidget*>("BenchTable");
    ASSERT_TRUE(tabs && table);
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->count() - 1).center());
    ASSERT_EQ(tabs->tabText(tabs->currentIndex()), "Стенды");

    const QString host = QSysInfo::machineHostName();
    const QString mine = book::BenchName(host, program.form.windowTitle());
    const QString other = book::BenchName(host, "Анализатор высоковольтных батарей № 2");
    ASSERT_TRUE(WaitUntil([&] { return FindRow(table, mine) && FindRow(table, other); }, 15000))
        << "rows: " << table->rowCount();
    EXPECT_EQ(FindRow(table, other)->state, "разряд");
    EXPECT_FALSE(FindRow(table, other)->grey);
    EXPECT_FALSE(FindRow(table, mine)->grey);

    ::kill(static_cast<pid_t>(child.process.processId()), SIGKILL);
    ASSERT_TRUE(child.process.waitForFinished(5000));
    // A minute of the book's clock, and a refresh of the board after it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::optional<Row> row = FindRow(table, other);
            return row && row->grey;
        },
        90000))
        << FindRow(table, other)->age.toStdString();
    const Row gone = *FindRow(table, other);
    EXPECT_EQ(gone.state, "разряд") << "its last word stays";
    EXPECT_EQ(gone.age, "1 мин назад");
    const Row alive = *FindRow(table, mine);
    EXPECT_FALSE(alive.grey) << "this bench goes on writing: " << alive.age.toStdString();
    EXPECT_TRUE(alive.age.endsWith(" с назад")) << alive.age.toStdString();
    if (qEnvironmentVariableIsSet("VANDREL_TEST_SHOTS"))
        card->grab().save(
            QDir(qEnvironmentVariable("VANDREL_TEST_SHOTS")).filePath("benches_e2e.png"));
    unsetenv("PGPASSWORD");
}
