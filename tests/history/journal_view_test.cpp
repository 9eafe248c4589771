#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextDocument>

#include "cycle/cycle_journal.h"
#include "support/history_fixture.h"

namespace {

class JournalViewTest : public HistoryTest {
  protected:
    QString WriteJournal(const QStringList& events) {
        std::string bytes;
        for (const QString& event : events)
            bytes += event.toStdString() + "\r\n";
        return Write(bytes, "DC 2026.12.15 064419.events");
    }
    QPushButton* Button() { return p->form.JournalButton; }
};

}  // namespace

// A loaded log with a journal beside it: the button lists its events, the last ones in its
// tooltip and all of them in their window; a log without one leaves the button disabled.
TEST_F(JournalViewTest, EventsOfTheLoadedLog) {
    QStringList events;
    for (int i = 0; i < 20; ++i)
        events << QString("2026.12.15 06:%1:19 Q=%2 Пауза").arg(10 + i).arg(i * 10);
    events << "2026.12.15 07:30:00 Q=200 Стоп";
    WriteJournal(events);
    p->loader.LoadFile(Write(Log("Akva", Flat(3, 10, 15.0)), "DC 2026.12.15 064419.log"));
    ASSERT_TRUE(Button()->isEnabled());
    QStringList tip = Button()->toolTip().split('\n');
    EXPECT_EQ(tip.first(), "… всего событий: 21");
    EXPECT_EQ(tip.mid(1), events.mid(events.size() - JournalView::ToolTipEvents));
    Button()->click();
    ASSERT_TRUE(p->journalView.Window()->isVisible());
    EXPECT_EQ(p->journalView.Window()->windowTitle(), "События цикла: DC 2026.12.15 064419.log");
    auto* list = p->journalView.Window()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->toPlainText(), events.join('\n'));

    p->loader.LoadFile(Write(Log("Akva", Flat(3, 10, 15.0)), "CH 2026.12.16 064419.log"));
    EXPECT_FALSE(Button()->isEnabled());
    EXPECT_EQ(Button()->toolTip(),
              "У этого log-файла нет журнала событий (CH 2026.12.16 064419.events)");
    EXPECT_EQ(list->toPlainText(), "") << "the open window follows the loaded log";
}

// The button stands over the right end of the history page's status strip, just left of
// «Отчёт…», and the strip ends its last panel before it, so a long path is cut where it can
// be read, not hidden under it.
TEST_F(JournalViewTest, ButtonOverTheStatusStrip) {
    p->form.PageControl1->setCurrentIndex(1);
    p->form.show();
    StatusBar* strip = p->form.StatusBar2;
    EXPECT_EQ(Button()->y(), strip->y() + 1);
    QPushButton* report = p->form.ReportButton;
    EXPECT_EQ(Button()->geometry(), QRect(report->x() - 104, strip->y() + 1, 100, 22));
    EXPECT_TRUE(strip->geometry().contains(report->geometry()));
    EXPECT_EQ(report->geometry().right(), strip->geometry().right() - 4);
    const QString path = "Загружен LOG-файл: /" + QString("очень-длинная-папка/").repeated(30);
    strip->SetPanelText(1, path);
    auto* panel = strip->findChildren<QLabel*>().last();
    EXPECT_LT(panel->geometry().right(), Button()->x());
    EXPECT_TRUE(strip->PanelShownText(1).endsWith("…"));
}

// A night's journal beyond the lines kept: the end is shown, and how much came before.
TEST_F(JournalViewTest, LongJournalShowsItsEndAndTheCountOfAllEvents) {
    QStringList events;
    for (int i = 1; i <= MaxJournalLines + 5; ++i)
        events << QString("2026.12.15 06:44:19 Q=%1 Связь потеряна").arg(i);
    WriteJournal(events);
    p->loader.LoadFile(Write(Log("Akva", Flat(3, 10, 15.0)), "DC 2026.12.15 064419.log"));
    QStringList tip = Button()->toolTip().split('\n');
    EXPECT_EQ(tip.first(), "… всего событий: 10005");
    EXPECT_EQ(tip.last(), events.last());
    Button()->click();
    QStringList shown =
        p->journalView.Window()->findChild<QPlainTextEdit*>()->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), MaxJournalLines + 1);
    EXPECT_EQ(shown[0], "… ещё 5 более ранних строк журнала не показаны");
    EXPECT_EQ(shown[1], events[5]);
    EXPECT_EQ(shown.last(), events.last());
}

// Text from the files is shown as it is written: a journal line or a log name that looks like
// markup is not taken for it, in the tooltip of «События…» nor in the status strip.
TEST_F(JournalViewTest, FileTextIsShownAsPlainText) {
    const QString line = "2026.12.15 06:44:19 Q=10 <b>Связь</b> <i>потеряна</i> &amp; <br>";
    WriteJournal({line});
    p->loader.LoadFile(Write(Log("Akva", Flat(3, 10, 15.0)), "DC 2026.12.15 064419.log"));
    ASSERT_TRUE(Button()->isEnabled());
    const QString tip = Button()->toolTip();
    // As the tooltip shows it: rich text when Qt takes it for that, plain otherwise.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText(), line);
    std::vector<QLabel*> labels = {p->form.PortProblemLine};
    for (QLabel* label : p->form.Label) {
        if (label)
            labels.push_back(label);
    }
    for (StatusBar* bar : {p->form.StatusBar1, p->form.StatusBar2}) {
        for (QLabel* label : bar->findChildren<QLabel*>())
            labels.push_back(label);
    }
    for (QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}
