/*
 * Fills the history page's journal button from the journal of each loaded log and lists its events
 * in a window made on the first click. LogLoaded reads the events, enables the button and sets its
 * tooltip, and refreshes the window if it is open. JournalButtonClick builds the window once and
 * afterwards only refills its text.
 */
#include "history/journal_view.h"

#include <QFileInfo>
#include <QVBoxLayout>

#include "app/program.h"
#include "cycle/cycle_journal.h"
#include "platform/widgets/plain_text.h"

JournalView::JournalView(Program& program) : program(program) {
    QPushButton* button = program.form.JournalButton;
    // Without the button the view does nothing: no slot is connected and LogLoaded returns at
    // once.
    if (!button)
        return;
    button->setToolTip("Журнал событий цикла появится с загрузкой его log-файла");
    QObject::connect(button, &QPushButton::clicked, button, [this] { JournalButtonClick(); });
}

void JournalView::LogLoaded(const QString& logPath) {
    QPushButton* button = program.form.JournalButton;
    if (!button)
        return;
    events = ReadJournal(logPath, &leftOut);
    logName = QFileInfo(logPath).fileName();
    button->setEnabled(!events.isEmpty());
    if (events.isEmpty()) {
        button->setToolTip("У этого log-файла нет журнала событий (" +
                           QFileInfo(JournalPathOf(logPath)).fileName() + ")");
    } else {
        // The tooltip keeps the last ToolTipEvents events; with 30 events read and 5 left out it
        // shows events 19..30 under a line giving 35 in all.
        QStringList last = events.mid(std::max<qsizetype>(0, events.size() - ToolTipEvents));
        const long long total = events.size() + leftOut;
        QString more =
            total > ToolTipEvents ? QString("… всего событий: %1\n").arg(total) : QString();
        button->setToolTip(PlainToolTip(more + last.join('\n')));
    }
    // An open window is refilled for the new log, while a hidden one waits for the next click.
    if (window && window->isVisible())
        JournalButtonClick();
}

void JournalView::JournalButtonClick() {
    if (!window) {
        window = new QDialog(&program.form);
        window->setObjectName("JournalWindow");
        window->resize(640, 360);
        list = new QPlainTextEdit(window);
        list->setReadOnly(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(list);
    }
    window->setWindowTitle("События цикла: " + logName);
    QString before = leftOut > 0
                         ? QString("… ещё %1 более ранних строк журнала не показаны\n").arg(leftOut)
                         : QString();
    list->setPlainText(before + events.join('\n'));
    window->show();
    window->raise();
}
