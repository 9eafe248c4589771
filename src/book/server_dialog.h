#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <thread>

#include "book/server_settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// «Сервер картотеки»: where the shop's server is, who the bench logs in as and how the
// connection is protected. «Проверить» connects, «Перенести книгу на сервер» copies the
// book of this computer into the server's empty one; both run off the window's thread,
// which stays responsive while a server is slow to answer.
class ServerDialog : public QDialog {
  public:
    ServerDialog(const book::ServerSettings& settings, const QString& password,
                 const QString& localBook, QWidget* parent = nullptr);
    ~ServerDialog() override;  // waits for a check or a copy still running

    // What the fields say; `onServer` as it was given.
    book::ServerSettings Settings() const;
    QString Password() const;

  private:
    void Check();
    void Transfer();
    void ChooseCaFile();
    void TlsChanged();
    // Runs `work` on a thread of its own and shows what it says, green when it went well.
    void RunAside(std::function<std::pair<bool, QString>()> work);
    void ShowResult(bool good, const QString& text);

    bool onServer = false;
    QString localBook;
    QLineEdit* host = nullptr;
    QSpinBox* port = nullptr;
    QLineEdit* database = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    QComboBox* tls = nullptr;
    QLineEdit* caFile = nullptr;
    QPushButton* caButton = nullptr;
    QPushButton* checkButton = nullptr;
    QPushButton* transferButton = nullptr;
    QLabel* result = nullptr;
    std::thread worker;
};
