/*
 * A dialog for the book's server settings: host, port, database, user, password, TLS mode and CA
 * file, which Settings and Password read back after the dialog is accepted. Check and Transfer run
 * slow work, a connection test or a copy of the local book into the server's, on a single worker
 * thread. Both buttons stay disabled until the result returns to the dialog's thread through a
 * queued call. A new run joins the last one first, and the destructor joins before the dialog
 * goes. onServer is kept exactly as it came in.
 */
#include "book/server_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "book/book_store.h"
#include "book/book_transfer.h"
#include "platform/widgets/file_dialog.h"

namespace {

QLineEdit* Field(QWidget* parent, const char* name, const QString& text) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    return field;
}

// The copy of this computer's book into the server's, off the window's thread.
std::pair<bool, QString> CopyToServer(const QString& localBook, const book::ServerSettings& s,
                                      const QString& password) {
    // Without a local file there is nothing to copy.
    if (!QFileInfo::exists(localBook))
        return {false, "На этом компьютере нет картотеки: переносить нечего"};
    // The server's book has to be writable before the local file is opened at all.
    book::Store server(book::ServerUri(s), book::Store::DefaultWaitMs, password);
    if (!server.writable())
        return {false, server.message()};
    book::Store local(localBook);
    if (!local.usable())
        return {false, local.message()};
    book::TransferResult copied = book::CopyBook(local, server);
    // Success means only that the copy reported no failure; its message is shown either way.
    return {!copied.failure, copied.message};
}

}  // namespace

ServerDialog::ServerDialog(const book::ServerSettings& settings, const QString& secret,
                           const QString& localBook, QWidget* parent)
    : QDialog(parent), onServer(settings.onServer), localBook(localBook) {
    setObjectName("ServerDialog");
    setWindowTitle("Сервер картотеки");
    if (parent)
        setFont(parent->font());
    host = Field(this, "ServerHost", settings.host);
    host->setPlaceholderText("имя или адрес сервера");
    port = new QSpinBox(this);
    port->setObjectName("ServerPort");
    // The range covers every TCP port number.
    port->setRange(1, 65535);
    port->setValue(settings.port);
    database = Field(this, "ServerDatabase", settings.database);
    user = Field(this, "ServerUser", settings.user);
    password = Field(this, "ServerPassword", secret);
    password->setEchoMode(QLineEdit::Password);
    tls = new QComboBox(this);
    tls->setObjectName("ServerTls");
    // Each item's data is the TLS mode string that Settings returns.
    tls->addItem("без шифрования", "disable");
    tls->addItem("шифрование", "require");
    tls->addItem("шифрование с проверкой сертификата", "verify-full");
    // A stored mode that is not listed falls back to the first item, since findData returns -1.
    tls->setCurrentIndex(std::max(0, tls->findData(settings.tlsMode)));
    caFile = Field(this, "ServerCaFile", settings.caFile);
    caFile->setPlaceholderText("файл сертификата центра (CA), .crt или .pem");
    caButton = new QPushButton("…", this);
    caButton->setObjectName("ServerCaButton");
    caButton->setFixedWidth(32);
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFile);
    caRow->addWidget(caButton);

    auto* form = new QFormLayout;
    form->addRow("Сервер:", host);
    form->addRow("Порт:", port);
    form->addRow("База:", database);
    form->addRow("Пользователь:", user);
    form->addRow("Пароль:", password);
    form->addRow("Соединение:", tls);
    form->addRow("Сертификат центра:", caRow);

    checkButton = new QPushButton("Проверить", this);
    checkButton->setObjectName("ServerCheckButton");
    transferButton = new QPushButton("Перенести книгу на сервер", this);
    transferButton->setObjectName("ServerTransferButton");
    transferButton->setToolTip(
        "Скопировать картотеку этого компьютера в пустую картотеку на сервере");
    auto* actions = new QHBoxLayout;
    actions->addWidget(checkButton);
    actions->addWidget(transferButton);
    actions->addStretch();

    result = new QLabel(this);
    result->setObjectName("ServerResult");
    // Plain text shows server messages literally.
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    result->setMinimumHeight(3 * fontMetrics().lineSpacing());
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("ServerButtons");
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("Отмена");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(actions);
    layout->addWidget(result);
    layout->addWidget(buttons);
    setMinimumWidth(520);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(checkButton, &QPushButton::clicked, this, [this] { Check(); });
    connect(transferButton, &QPushButton::clicked, this, [this] { Transfer(); });
    connect(caButton, &QPushButton::clicked, this, [this] { ChooseCaFile(); });
    connect(tls, &QComboBox::currentIndexChanged, this, [this] { TlsChanged(); });
    // Run once to set the CA controls' initial state.
    TlsChanged();
}

ServerDialog::~ServerDialog() {
    // Waits for a running check or transfer before the widgets go.
    if (worker.joinable())
        worker.join();
}

book::ServerSettings ServerDialog::Settings() const {
    book::ServerSettings s;
    s.onServer = onServer;
    // The text fields are trimmed; the password, in Password, is not.
    s.host = host->text().trimmed();
    s.port = port->value();
    s.database = database->text().trimmed();
    s.user = user->text().trimmed();
    s.tlsMode = tls->currentData().toString();
    s.caFile = caFile->text().trimmed();
    return s;
}

QString ServerDialog::Password() const {
    return password->text();
}

void ServerDialog::TlsChanged() {
    // The CA file is editable only under verify-full, but its text is still returned by Settings
    // in every mode.
    const bool verify = tls->currentData().toString() == "verify-full";
    caFile->setEnabled(verify);
    caButton->setEnabled(verify);
}

void ServerDialog::ChooseCaFile() {
    QFileDialog chooser(this, "Сертификат центра (CA)");
    chooser.setObjectName("ServerCaFileDialog");
    chooser.setNameFilters({"Сертификаты (*.crt *.pem *.cer)", "Все файлы (*)"});
    // The chooser opens in the documents folder when the field is empty, otherwise in the folder
    // of the current file.
    const QString folder =
        caFile->text().isEmpty() ? DocumentsFolder() : QFileInfo(caFile->text()).absolutePath();
    const QString chosen = AskExistingFile(&chooser, folder);
    if (!chosen.isEmpty())
        caFile->setText(chosen);
}

void ServerDialog::Check() {
    ShowResult(true, "Соединяюсь с сервером…");
    // The worker gets copies of the settings and password taken on the window's thread, so it
    // never reads the widgets.
    RunAside([s = Settings(), secret = Password()] {
        book::ServerCheck check = book::CheckServer(s, secret);
        return std::pair<bool, QString>(check.opened, check.message);
    });
}

void ServerDialog::Transfer() {
    ShowResult(true, "Переношу книгу на сервер…");
    RunAside([s = Settings(), secret = Password(), from = localBook] {
        return CopyToServer(from, s, secret);
    });
}

void ServerDialog::RunAside(std::function<std::pair<bool, QString>()> work) {
    if (worker.joinable())
        worker.join();  // the last one has said its result, so it has ended
    // The buttons stay off until the worker's result arrives.
    checkButton->setEnabled(false);
    transferButton->setEnabled(false);
    worker = std::thread([this, work = std::move(work)] {
        const std::pair<bool, QString> said = work();
        // The dialog waits for this thread before it goes, so it is there to take the result.
        QMetaObject::invokeMethod(
            this,
            [this, said] {
                checkButton->setEnabled(true);
                transferButton->setEnabled(true);
                ShowResult(said.first, said.second);
            },
            Qt::QueuedConnection);
    });
}

void ServerDialog::ShowResult(bool good, const QString& text) {
    result->setText(text);
    // Progress and success are shown in green, failure in red.
    result->setStyleSheet(good ? "color: rgb(0, 110, 0)" : "color: rgb(160, 0, 0)");
}
