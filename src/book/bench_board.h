#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "book/book_store.h"
#include "book/store_thread.h"

class QLabel;
class QTableWidget;

// «Стенды» in «Картотека»: every bench's latest row, with how old it is; a row with no news
// for StaleSeconds is grey, so a bench that lost its power or its network stands out. It
// reads the book every RefreshMs while shown, on a connection and thread of its own, so a
// slow or stopped server never freezes the window: the rows already shown stay, growing
// older, and the note says how long the server has not answered. Nothing is commanded from
// here.
class BenchBoard : public QWidget {
  public:
    BenchBoard(const QString& bookPath, const QString& password, bool onServer, QWidget* parent);
    ~BenchBoard() override;

    // Asks the book for the rows again; they show when it answers.
    void Refresh();

    static constexpr int RefreshMs = 3000;
    static constexpr qint64 StaleSeconds = 60;
    // A read unanswered this long is said to be so.
    static constexpr int AnswerLimitMs = 10000;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void Answered(const std::vector<book::Bench>& benches, const QString& failure);
    void Show();
    void ShowNote();

    bool onServer;
    QLabel* note;
    QTableWidget* table;
    QTimer timer;
    std::vector<book::Bench> shown;
    QElapsedTimer sinceRead;  // since `shown` was read: their ages go on from there
    QElapsedTimer asked;      // since the read that has not been answered yet
    bool waiting = false;
    QString failure;
    book::StoreThread reader;  // last: it stops before what its answers reach
};

// "5 с назад", "3 мин назад", "2 ч назад", "4 дн назад".
QString BenchAgeText(qint64 seconds);
// "1:02:03": hours, minutes and seconds under current.
QString BenchDurationText(qint64 seconds);
