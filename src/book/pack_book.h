#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "book/book_recorder.h"
#include "book/book_store.h"
#include "report/report_table.h"

class Program;
class CardIndex;
class BenchPost;

// The pack book in the window: on the settings page the pack the next cycles are recorded
// under («Пакет:», «Новый пакет…») and a red line when the book cannot be used; each
// cycle recorded when its log opens and its figures when it ends, off the main thread; the
// pack's label beside the log's name on the live page; «Картотека…» on the history page.
// The earlier edition has no book.
class PackBook {
  public:
    explicit PackBook(Program& program);
    ~PackBook();
    PackBook(const PackBook&) = delete;
    PackBook& operator=(const PackBook&) = delete;

    bool Exists() const;
    // The book as the window reads it; null when it could not be opened.
    book::Store* Store() const { return store.get(); }
    const QString& Path() const { return path; }
    // What stands in the way of the book; empty while it is in use.
    const QString& Problem() const { return problem; }

    // The pack chosen on the settings page; none for cycles without one.
    const std::optional<book::Pack>& ChosenPack() const { return chosen; }
    void ChoosePack(std::optional<qint64> packId);

    // The cycle's log was just created at `started`: the cycle goes in the book under the
    // chosen pack.
    void CycleLogOpened(bool discharge, const QDateTime& started);
    // The log of a cycle cut off by a power cut goes on: it stays under the pack the book
    // has it under.
    void CycleLogTakenUp(const QString& logPath);
    // The cycle ended (stopped, halted, or left for a new one): its figures go in the book
    // as the pack report computes them. Nothing new since its last end records nothing.
    void CycleEnded();
    // The cycle's journal noted `event`: a book on a server hears of it at once.
    void JournalNoted(const QDateTime& at, const QString& event);
    // Waits until every record asked for is written: for the tests.
    void Flush();

    // The pack a report of the log at `logPath` names: the one its cycle is recorded
    // under, with the shop and technician of the settings.
    report::Heading HeadingFor(const QString& logPath) const;

    void PackBoxActivated(int index);
    void PackBoxEdited();
    void NewPackButtonClick();
    void BookButtonClick();
    // «Картотека», once opened.
    CardIndex* Window() const;

    // «Картотека:» on the settings page: the book on this computer or on the shop's server.
    void BookPlaceBoxActivated(int index);
    // «Сервер…»: the server's settings and password; OK opens the book anew.
    void BookServerButtonClick();
    // The book's place was changed: the card index and the recorder of the old book close
    // and the book of the new place opens.
    void PlaceChanged();

    static constexpr const char* PackKey = "book/pack";
    static constexpr const char* PackLabelKey = "book/packLabel";

  private:
    QString LocalBookPath() const;
    // The book's path and password from the place chosen in the settings; why a server's
    // password is missing, when it is.
    QString ChooseBook();
    void OpenChosenBook();
    void OpenBook();
    void StartRecorder();
    void StartBenchPost();
    std::optional<book::Pack> StoredPack() const;
    void SetAsideDamagedBook();
    void FillPackBox();
    void ShowProblem(const QString& message);
    void ShowCyclePack();
    void OpenLogOnHistory(const QString& logPath);

    Program& program;
    QString path;
    QString password;  // the server's, for a book on one; never written anywhere
    std::unique_ptr<book::Store> store;
    std::unique_ptr<book::BookRecorder> recorder;
    // This bench's row in a book on a server, for the office; none in a file.
    std::unique_ptr<BenchPost> benchPost;
    std::optional<book::Pack> chosen;
    QString problem;
    // The running cycle's log, the pack it is recorded under and the log's size when its
    // figures were last recorded.
    QString cycleLog;
    std::optional<book::Pack> cyclePack;
    qint64 recordedSize = -1;
    bool damaged = false;  // the file is not a book: left alone until the user sets it aside
    QPointer<CardIndex> window;
};
