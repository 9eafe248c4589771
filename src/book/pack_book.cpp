/*
 * Ties the pack book to the main window. The constructor wires the settings page's controls to
 * their handlers and opens the book whose place the settings name, either a local file or a
 * server. OpenBook builds the store that the window reads, then starts the recorder that cycles
 * write through and, on a writable Postgres book, the bench post. The chosen pack is kept in user
 * settings by id and label, so a later run, or a server that does not answer, still has it. The
 * cycle events set cycleLog and cyclePack, which HeadingFor and the live page read. A change of
 * place closes the window, recorder, bench post and store in that order, then opens the new book.
 */
#include "book/pack_book.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/program.h"
#include "app/user_settings.h"
#include "book/bench_post.h"
#include "book/book_import.h"
#include "book/card_index.h"
#include "book/outbox.h"
#include "book/pack_dialog.h"
#include "book/server_dialog.h"
#include "book/server_settings.h"
#include "platform/widgets/message_box.h"
#include "report/report_settings.h"

namespace {

// The window reads the book on its own thread: a lock another program holds is waited
// for this long at most, so a running cycle's ticks are never held up for long.
constexpr int WindowWaitMs = 1000;
// The settings page lists the latest packs; the others are found by typing.
constexpr int ListedPacks = 200;
// A server that went away is asked again at most this often by the window's own reads,
// and each time given this long to answer: the window waits on it only when the user asks
// for something from the book, never during a cycle, whose records go on their own thread.
constexpr int ReconnectPauseMs = 10000;
constexpr int WindowConnectSeconds = 3;

// Adds connect_timeout as a query parameter, joined with '?' when the address has no query yet and
// with '&' when it has one. A file path, or an address that already names a timeout, comes back
// unchanged. Only the window's store gets this address; the recorder and bench post get the plain
// path.
QString WindowAddress(const QString& path) {
    if (!book::IsServerAddress(path) || path.contains("connect_timeout="))
        return path;
    return path + (path.contains('?') ? "&" : "?") +
           "connect_timeout=" + QString::number(WindowConnectSeconds);
}

}  // namespace

// path starts as the local book. In the earlier edition the controls stay unconnected and no store
// is opened, so store, recorder and benchPost stay null and the methods that check them do
// nothing.
PackBook::PackBook(Program& program) : program(program), path(LocalBookPath()) {
    if (!Exists())
        return;
    TForm1& f = program.form;
    // activated fires only on a user's pick, not on the index changes that FillPackBox makes.
    QObject::connect(f.PackBox, &QComboBox::activated, f.PackBox,
                     [this](int index) { PackBoxActivated(index); });
    // A typed label is resolved only when editing ends, not on each keystroke.
    QObject::connect(f.PackBox->lineEdit(), &QLineEdit::editingFinished, f.PackBox,
                     [this] { PackBoxEdited(); });
    QObject::connect(f.NewPackButton, &QPushButton::clicked, f.NewPackButton,
                     [this] { NewPackButtonClick(); });
    QObject::connect(f.BookButton, &QPushButton::clicked, f.BookButton,
                     [this] { BookButtonClick(); });
    QObject::connect(f.BookPlaceBox, &QComboBox::activated, f.BookPlaceBox,
                     [this](int index) { BookPlaceBoxActivated(index); });
    QObject::connect(f.BookServerButton, &QPushButton::clicked, f.BookServerButton,
                     [this] { BookServerButtonClick(); });
    OpenChosenBook();
}

PackBook::~PackBook() {
    delete window;  // it reads the store, which goes before the window it is a child of
}

CardIndex* PackBook::Window() const {
    return window;
}

bool PackBook::Exists() const {
    return program.options.edition != Edition::Earlier;
}

QString PackBook::LocalBookPath() const {
    // An empty bookPath option means the default location.
    return program.options.bookPath.isEmpty() ? book::DefaultBookPath() : program.options.bookPath;
}

QString PackBook::ChooseBook() {
    const book::ServerSettings server = book::ReadServerSettings();
    // Index 0 is this computer and 1 the server, the same mapping that BookPlaceBoxActivated reads
    // back.
    program.form.BookPlaceBox->setCurrentIndex(server.onServer ? 1 : 0);
    if (!server.onServer) {
        path = LocalBookPath();
        // A local file needs no password, so none is handed to the store or the recorder.
        password.clear();
        return {};
    }
    path = book::ServerUri(server);
    book::KeyringResult kept;
    password = book::ReadServerPassword(server, &kept);
    if (!password.isEmpty())
        return {};
    // The keyring answered but held no password, or it failed and gives its own message.
    // OpenChosenBook shows the note only when the book then fails to open.
    return kept.ok ? QString("пароль сервера не задан: его вводят в «Сервер…»") : kept.message;
}

void PackBook::OpenChosenBook() {
    const QString note = ChooseBook();
    OpenBook();
    // The note joins the store's problem only when opening failed; an open book is not marked with
    // it.
    if (!store && !note.isEmpty())
        ShowProblem(problem + " — " + note);
}

void PackBook::PlaceChanged() {
    // The card index goes first because it was built on a reference to the store that is reset
    // below.
    delete window;
    // The recorder and bench post carry the old path and password, so they go before
    // OpenChosenBook starts new ones.
    recorder.reset();
    benchPost.reset();
    store.reset();
    // Clears the old recorder's waiting count from the log page.
    program.log.ShowBookWaiting(0);
    // A pack's id means another pack, or none, in another book: a cycle running goes on
    // without one.
    chosen.reset();
    cyclePack.reset();
    ShowCyclePack();
    // Without the keys, StoredPack finds no pack in the new book.
    UserSettings().remove(PackKey);
    UserSettings().remove(PackLabelKey);
    OpenChosenBook();
}

void PackBook::BookPlaceBoxActivated(int index) {
    book::ServerSettings server = book::ReadServerSettings();
    // Re-picking the place already set does not close and reopen the book.
    if (server.onServer == (index == 1))
        return;
    server.onServer = index == 1;
    book::WriteServerSettings(server);
    PlaceChanged();
}

void PackBook::BookServerButtonClick() {
    const book::ServerSettings before = book::ReadServerSettings();
    ServerDialog dialog(before, book::ReadServerPassword(before), LocalBookPath(),
                        program.form.PageControl1);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const book::ServerSettings after = dialog.Settings();
    book::WriteServerSettings(after);
    // When the settings changed, the password kept under the old settings is deleted before the
    // dialog's password is kept under the new ones.
    if (!(after == before))
        book::DeleteServerPassword(before);
    const book::KeyringResult kept = book::WriteServerPassword(after, dialog.Password());
    // A keyring failure is shown but the book is still reopened. ChooseBook then reads whatever
    // the keyring holds.
    if (!kept.ok)
        ShowMessage(&program.form, kept.message);
    // It runs on every OK, even with nothing changed, so OK always reopens the book.
    PlaceChanged();
}

void PackBook::OpenBook() {
    // A file's folder is made first so that a new book can be created there; a server address has
    // no folder.
    if (!book::IsServerAddress(path))
        QDir().mkpath(QFileInfo(path).absolutePath());
    store = std::make_unique<book::Store>(WindowAddress(path), WindowWaitMs, password);
    store->SetReconnectPause(ReconnectPauseMs);
    // damaged outlives the store reset below, so BookButtonClick can still offer to set the file
    // aside.
    damaged = store->state() == book::Store::State::Damaged;
    // An unusable store is dropped, and the window has no book. A server's recorder and bench post
    // start anyway, since they keep records until it answers; a file gets neither.
    if (!store->usable()) {
        // The window's password comes from the keyring, not from libpq's sources the
        // store's own words name.
        ShowProblem(store->serverProblem() == book::ServerProblem::WrongPassword
                        ? "Неверное имя пользователя или пароль картотеки: " +
                              book::ReadBookAddress(path).Shown() +
                              " не принял их; пароль вводят в «Сервер…»"
                        : store->message());
        store.reset();
        // A server's records wait in the outbox until it answers.
        if (book::IsServerAddress(path)) {
            // The guards keep a recorder already running when BookButtonClick calls OpenBook
            // again.
            if (!recorder)
                StartRecorder();
            if (!benchPost)
                StartBenchPost();
            // With no store, StoredPack rebuilds the pack from the kept id and label, so cycles
            // still go under it.
            chosen = StoredPack();
        }
        FillPackBox();
        return;
    }
    ShowProblem(store->message());  // a newer book, read-only: said so, and still read
    // A read-only store gets no recorder, so cycles are not recorded in it.
    if (store->writable())
        StartRecorder();
    // The bench post is started only for a writable book on the Postgres engine.
    if (store->writable() && store->engine() == book::Engine::Postgres)
        StartBenchPost();
    chosen = StoredPack();
    FillPackBox();
}

// The pack chosen in an earlier run. When the server does not answer, the choice stands
// as it was kept, so cycles recorded meanwhile still go under it.
std::optional<book::Pack> PackBook::StoredPack() const {
    // A missing or non-numeric key means no pack.
    bool ok = false;
    const qint64 id = UserSettings().value(PackKey).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // With a store, the pack comes from the book by its id. Without one, only the id and label are
    // set and the other fields keep their defaults.
    if (store)
        return store->PackById(id);
    book::Pack pack;
    pack.id = id;
    pack.label = UserSettings().value(PackLabelKey).toString();
    return pack;
}

// The bench's row on the shop's server; its own thread asks a server that did not answer
// again with each row.
void PackBook::StartBenchPost() {
    // The callback reads chosen and cyclePack whenever BenchPost calls it, so each row carries the
    // labels current at that moment.
    benchPost = std::make_unique<BenchPost>(program, path, password, [this](book::BenchInput& in) {
        in.chosenPack = chosen ? chosen->label : QString();
        in.cyclePack = cyclePack ? cyclePack->label : QString();
    });
}

void PackBook::StartRecorder() {
    book::BookRecorder::Hooks hooks;
    // The recorder's messages go to the red line and its waiting count to the log page.
    hooks.onMessage = [this](const QString& message) { ShowProblem(message); };
    hooks.onWaiting = [this](int waiting) { program.log.ShowBookWaiting(waiting); };
    hooks.password = password;
    const QString local = LocalBookPath();
    // The outbox file sits beside the local book file. If the local path option is itself a server
    // address, it sits beside the default book path instead.
    hooks.outboxFile =
        book::Outbox::FileBeside(book::IsServerAddress(local) ? book::DefaultBookPath() : local);
    recorder = std::make_unique<book::BookRecorder>(path, &program.form, std::move(hooks));
}

void PackBook::ShowProblem(const QString& message) {
    // An empty message clears the red line. problem is also what NewPackButtonClick and
    // BookButtonClick show.
    problem = message;
    QLabel* line = program.form.BookProblemLine;
    line->setText(message);
    line->setToolTip(message);
}

void PackBook::FillPackBox() {
    QComboBox* box = program.form.PackBox;
    // Blocks the box's own signals while it is rebuilt.
    QSignalBlocker quiet(box);
    box->clear();
    // The empty first item has no data and stands for no pack, which PackBoxActivated maps to
    // none.
    box->addItem(QString());
    if (store) {
        // The list holds up to ListedPacks packs from an empty search.
        for (const book::Pack& pack : store->FindPacks({}, ListedPacks))
            box->addItem(pack.label, pack.id);
    }
    // A chosen pack outside the listed ones is appended so the box can show it. This includes
    // every chosen pack while there is no store.
    if (chosen && box->findData(chosen->id) < 0)
        box->addItem(chosen->label, chosen->id);
    // After the step above, findData always finds the chosen pack, so its index is at least 1.
    box->setCurrentIndex(chosen ? box->findData(chosen->id) : 0);
}

void PackBook::ChoosePack(std::optional<qint64> packId) {
    // Without a store, any id gives none, so choosing needs an open book.
    chosen = store && packId ? store->PackById(*packId) : std::nullopt;
    // Shows the store's message after the lookup, which clears the line when the message is empty.
    if (store)
        ShowProblem(store->message());
    if (chosen) {
        UserSettings().setValue(PackKey, chosen->id);
        UserSettings().setValue(PackLabelKey, chosen->label);
    } else {
        UserSettings().remove(PackKey);
        UserSettings().remove(PackLabelKey);
    }
    FillPackBox();
}

void PackBook::PackBoxActivated(int index) {
    // The empty item's data is invalid and maps to none.
    QVariant id = program.form.PackBox->itemData(index);
    ChoosePack(id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
}

void PackBook::PackBoxEdited() {
    const QString text = program.form.PackBox->currentText().trimmed();
    // Clearing the text clears the choice.
    if (text.isEmpty()) {
        ChoosePack(std::nullopt);
        return;
    }
    // Text that matches the chosen label by search key keeps the choice without a lookup.
    if (chosen && book::SearchKey(text) == book::SearchKey(chosen->label))
        return;
    std::optional<book::Pack> pack = store ? store->PackByLabel(text) : std::nullopt;
    if (pack) {
        ChoosePack(pack->id);
        return;
    }
    // Refilling restores the box's text to the chosen pack's label and drops the typed text.
    FillPackBox();  // the choice stays as it was
    ShowProblem("В картотеке нет пакета «" + text + "»: «Новый пакет…» заведёт его");
}

void PackBook::NewPackButtonClick() {
    // A new pack needs a writable store. A read-only store with an empty message falls back to the
    // fixed text.
    if (!store || !store->writable()) {
        ShowMessage(&program.form, problem.isEmpty() ? QString("Картотека недоступна") : problem);
        return;
    }
    // A default Pack has id 0, so the dialog adds a new pack; a saved one becomes the choice.
    if (std::optional<book::Pack> pack =
            EditPackDialog(program.form.PageControl1, *store, book::Pack{}))
        ChoosePack(pack->id);
}

void PackBook::BookButtonClick() {
    if (!store) {
        // For a damaged file the user is asked first. On no, the method returns without a further
        // message, because the question already showed the problem.
        if (damaged && AskYesNo(&program.form, problem + "\n\nОтложить этот файл и начать новую "
                                                         "картотеку? Файл останется на диске."))
            SetAsideDamagedBook();
        else if (!damaged)
            OpenBook();  // a lock may be gone by now
        if (!store) {
            if (!damaged)
                ShowMessage(&program.form, problem);
            return;
        }
    }
    // The window is built once and then reshown. The QPointer turns null if it is deleted, so it
    // is built again.
    if (!window) {
        CardIndexHooks hooks;
        hooks.openLog = [this](const QString& logPath) { OpenLogOnHistory(logPath); };
        hooks.bookPath = path;
        hooks.password = password;
        hooks.logFolder = program.log.Folder();
        hooks.thresholds = program.report.CurrentThresholds();
        hooks.diskRoom = &program.diskRoom;
        window = new CardIndex(*store, std::move(hooks), &program.form);
        // The card index is a child of the form but gets its own top-level window.
        window->setWindowFlag(Qt::Window);
        window->setFont(program.form.PageControl1->font());
        // Packs made, changed or deleted there show in «Пакет:» when it closes.
        QObject::connect(window, &QDialog::finished, &program.form, [this] {
            // Reading the chosen pack again picks up a label changed there, or drops a pack
            // deleted there, and refills the box.
            ChoosePack(chosen ? std::optional<qint64>(chosen->id) : std::nullopt);
        });
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void PackBook::CycleLogOpened(bool discharge, const QDateTime& started) {
    if (!Exists())
        return;
    const RuntimeState& s = program.state;
    // The log file name comes from the runtime state.
    cycleLog = QString::fromStdString(s.LogFileName);
    // The running cycle keeps the pack chosen at its start; later choices do not move it.
    cyclePack = chosen;
    // -1 makes the first CycleEnded record whatever size the log has.
    recordedSize = -1;
    ShowCyclePack();
    // Without a recorder, the pack is still shown on the live page but nothing is written to the
    // book.
    if (!recorder)
        return;
    book::Cycle cycle;
    cycle.packId = chosen ? std::optional<qint64>(chosen->id) : std::nullopt;
    cycle.logPath = cycleLog;
    cycle.kind = discharge ? book::Kind::Discharge : book::Kind::Charge;
    cycle.model = LineHandler::ModelName(s.EcuModel);
    cycle.started = started;
    cycle.pairs = s.PairCount;
    // The thresholds in force at the start go into the cycle's record.
    const report::Thresholds t = program.report.CurrentThresholds();
    cycle.residualVoltage = t.residualVoltage;
    cycle.capacityShare = t.capacityShare;
    cycle.resistanceFactor = t.resistanceFactor;
    recorder->CycleOpened(cycle);
}

void PackBook::CycleLogTakenUp(const QString& logPath) {
    if (!Exists())
        return;
    cycleLog = logPath;
    // The pack comes from the book's record of this log, not from the current choice. With no
    // store, no record, or no pack in the record, the cycle has none.
    cyclePack.reset();
    recordedSize = -1;
    if (store) {
        std::optional<book::Cycle> cycle = store->CycleByPath(book::BookPath(logPath));
        if (cycle && cycle->packId)
            cyclePack = store->PackById(*cycle->packId);
    }
    ShowCyclePack();
}

void PackBook::CycleEnded() {
    if (!recorder || cycleLog.isEmpty())
        return;
    // A missing log reads as size 0.
    const qint64 size = QFileInfo(cycleLog).size();
    // An unchanged size skips the record. For example, a log recorded at 12000 bytes and ended
    // again at 12000 bytes records nothing the second time.
    if (size == recordedSize)
        return;
    recordedSize = size;
    recorder->CycleClosed(cycleLog, cyclePack ? std::optional<qint64>(cyclePack->id) : std::nullopt,
                          program.report.CurrentThresholds());
}

void PackBook::JournalNoted(const QDateTime& at, const QString& event) {
    if (benchPost)
        benchPost->JournalNoted(at, event);
}

void PackBook::Flush() {
    if (recorder)
        recorder->Flush();
    if (benchPost)
        benchPost->Flush();
}

void PackBook::ShowCyclePack() {
    program.log.ShowPack(cyclePack ? cyclePack->label : QString());
}

report::Heading PackBook::HeadingFor(const QString& logPath) const {
    report::Heading heading = report::StoredShop();
    std::optional<book::Pack> pack;
    // The running log uses the pack kept in memory, which still works when the server does not
    // answer. Any other log is looked up in the book.
    if (!cycleLog.isEmpty() && QFileInfo(logPath) == QFileInfo(cycleLog)) {
        pack = cyclePack;
    } else if (store) {
        std::optional<book::Cycle> cycle = store->CycleByPath(book::BookPath(logPath));
        if (cycle && cycle->packId)
            pack = store->PackById(*cycle->packId);
    }
    // With no pack, the heading keeps only the shop's stored fields.
    if (pack) {
        heading.pack = pack->label;
        heading.vin = pack->vin;
        heading.customer = pack->customer;
        heading.car = pack->car;
    }
    return heading;
}

void PackBook::OpenLogOnHistory(const QString& logPath) {
    TForm1& f = program.form;
    // Switches to the history page before the log loads.
    f.PageControl1->setCurrentWidget(f.TabSheet2);
    program.loader.LoadFile(logPath);
}

void PackBook::SetAsideDamagedBook() {
    const QString aside =
        path + ".повреждён-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    if (!QFile::rename(path, aside)) {
        ShowMessage(&program.form,
                    "Не могу отложить файл картотеки: " + QDir::toNativeSeparators(path));
        return;
    }
    // The write-ahead log and shared-memory files beside the book follow under the same new name.
    // A failed rename of these is not reported.
    for (const char* suffix : {"-wal", "-shm"})
        QFile::rename(path + suffix, aside + suffix);
    ShowMessage(&program.form, "Повреждённая картотека отложена: " +
                                   QDir::toNativeSeparators(aside) + "\nНачата новая.");
    // Any recorder of the old file goes before OpenBook creates a fresh book at the freed path and
    // recomputes damaged.
    recorder.reset();
    OpenBook();
}
