#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "app/program.h"
#include "support/helpers.h"
#include "support/pty_device.h"
#include "support/unprivileged.h"

namespace {

// The opens the program made through the stand-in below.
struct OpenRecord {
    std::atomic<int> entered{0};
    std::atomic<int> returned{0};
};

// The program's own open, but a FIFO stands for a stuck driver: it is first opened for
// reading as a plain open does, which blocks until a writer comes. (The program's open of
// a FIFO does not block: it asks for reading and writing without waiting.)
PortOpener OpenerStuckOnFifos(std::shared_ptr<OpenRecord> record) {
    return [record](const std::string& path, int baudRate, PortOpenFailure* failure) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            ++record->entered;
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
            ++record->returned;
        }
        return OpenConfiguredPort(path, baudRate, failure);
    };
}

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void Choose(Program& p, const std::string& path) {
    QComboBox* ports = p.form.ComboBox[1];
    ports->addItem(QString::fromStdString(path));
    ports->setCurrentIndex(ports->count() - 1);
}

// A program whose port is the FIFO `fifo`: the receive thread enters its open, which
// blocks. Meanwhile the window repaints and another port chosen opens; closing the program
// does not wait for the open, which ends only when the FIFO gets a writer. What was seen,
// as "name=value" words.
std::string RunWithABlockedOpen(const std::string& fifo, const QString& logFolder) {
    auto record = std::make_shared<OpenRecord>();
    Program::Options options{false, logFolder};
    options.openPort = OpenerStuckOnFifos(record);
    auto p = std::make_unique<Program>(QStringList{QString::fromStdString(fifo)}, options);
    std::ostringstream seen;
    p->link.PortClose();
    p->link.Timer1Timer();  // the supervisor starts the receive thread, which opens the port
    seen << "entered=" << WaitUntil([&] { return record->entered == 1; }, 5000);

    PaintCounter counter;
    p->form.StatusBar1->installEventFilter(&counter);
    p->form.show();
    int painted = 0;
    for (int round = 0; round < 5; ++round) {
        int before = counter.paints;
        p->form.StatusBar1->update();
        p->link.Timer1Timer();
        painted += WaitUntil([&] { return counter.paints > before; }, 5000);
    }
    seen << " painted=" << painted << " blocked=" << (record->returned == 0)
         << " closed=" << (p->state.PortHandle == ClosedPortHandle)
         << " panel=" << p->form.StatusBar1->PanelText(0).toStdString();

    PtyDevice device;
    Choose(*p, device.Path());
    p->link.ComboBox1Change();  // stops the receive thread inside its open
    p->link.Timer1Timer();
    seen << " other=" << WaitUntil([&] { return p->state.PortHandle > 0; }, 5000);
    p.reset();
    seen << " closedWhileBlocked=" << (record->returned == 0);

    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    seen << " released=" << WaitUntil([&] { return record->returned == 1; }, 5000);
    if (writer >= 0)
        close(writer);
    return seen.str();
}

const std::string Expected =
    "entered=1 painted=5 blocked=1 closed=1 panel=Нет подключения other=1 "
    "closedWhileBlocked=1 released=1";

}  // namespace

// A port whose open blocks (a Bluetooth port that connects inside it, a stuck driver)
// holds up neither the window nor a change of port nor the program's close.
TEST(BlockedOpen, NeitherTheWindowNorTheCloseWaitsForIt) {
    QTemporaryDir dir;
    std::string fifo = dir.path().toStdString() + "/ttyBLOCKS";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(RunWithABlockedOpen(fifo, dir.path()), Expected);
}

// As its users run it: the case above once more in a process of its own as "nobody", when
// the tests run as root. (Not a forked child: painting waits on Qt's worker threads, which
// a fork leaves behind.)
TEST(BlockedOpen, NeitherTheWindowNorTheCloseWaitsForItAsAUser) {
    if (!unprivileged::Dropping())
        GTEST_SKIP() << "the case above ran as a user already";
    const std::string folder = unprivileged::MakeFolder("vandrel-blocked-open");
    std::string self = unprivileged::RunnableCopy(
        std::filesystem::read_symlink("/proc/self/exe").string(), folder);
    std::vector<std::string> command = unprivileged::Launcher();
    command.push_back(self);
    QProcess run;
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    arguments << "--gtest_filter=BlockedOpen.NeitherTheWindowNorTheCloseWaitsForIt";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(folder));
    environment.insert("TMPDIR", QString::fromStdString(folder));
    environment.remove("XDG_RUNTIME_DIR");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QString::fromStdString(command[0]), arguments);
    bool ended = run.waitForFinished(120000);
    QString output = QString::fromLocal8Bit(run.readAll());
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
