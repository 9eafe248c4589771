#include "platform/widgets/status_bar.h"

#include "platform/widgets/plain_text.h"

StatusBar::StatusBar(QWidget* parent, const std::vector<int>& panelWidths)
    : QWidget(parent), widths(panelWidths) {
    QFont small = font();
    small.setPixelSize(12);
    small.setBold(false);
    setFont(small);
    // Its own background makes it opaque: a panel that changes repaints the bar, not the
    // page behind it.
    setAutoFillBackground(true);
    for (size_t i = 0; i < widths.size(); ++i) {
        auto* label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setTextFormat(Qt::PlainText);  // a loaded log's name is shown as it is
        label->setContentsMargins(2, 0, 2, 0);
        panels.push_back({label, QString(), QString()});
    }
    LayOut();
}

void StatusBar::SetPanelText(int index, const QString& text) {
    Panel& panel = panels[index];
    if (panel.text == text)
        return;
    panel.text = text;
    Show(panel);
}

QString StatusBar::PanelText(int index) const {
    return panels[index].text;
}

QString StatusBar::PanelShownText(int index) const {
    return panels[index].label->text();
}

void StatusBar::SetPanelToolTip(int index, const QString& text) {
    panels[index].toolTip = text;
    Show(panels[index]);
}

void StatusBar::SetRightReserve(int pixels) {
    rightReserve = pixels;
    LayOut();
}

QString StatusBar::PanelToolTip(int index) const {
    return panels[index].label->toolTip();
}

// Eliding shapes the whole text, which costs more than painting it, and a panel's text
// changes with every batch received. A text whose characters' advances add up to well
// within the panel cannot be cut, so it skips that.
static bool FitsWithRoom(const QFontMetricsF& metrics, const QString& text, int room) {
    constexpr double Slack = 3;  // kerning and rounding
    double sum = Slack;
    for (QChar c : text) {
        sum += metrics.horizontalAdvance(c);
        if (sum > room)
            return false;
    }
    return true;
}

void StatusBar::Show(Panel& panel) {
    QLabel* label = panel.label;
    int room = label->contentsRect().width();
    QString shown = FitsWithRoom(QFontMetricsF(label->font()), panel.text, room)
                        ? panel.text
                        : label->fontMetrics().elidedText(panel.text, Qt::ElideRight, room);
    if (label->text() != shown)
        label->setText(shown);
    // The whole text when it is cut, and the panel's own tooltip, one under the other.
    QStringList tips;
    if (shown != panel.text)
        tips << panel.text;
    if (!panel.toolTip.isEmpty())
        tips << panel.toolTip;
    QString tip = PlainToolTip(tips.join('\n'));
    if (label->toolTip() != tip)
        label->setToolTip(tip);
}

void StatusBar::resizeEvent(QResizeEvent*) {
    LayOut();
}

void StatusBar::LayOut() {
    int x = 0;
    for (size_t i = 0; i < panels.size(); ++i) {
        bool last = i + 1 == panels.size();
        int w = last ? std::max(widths[i], width() - rightReserve - x) : widths[i];
        panels[i].label->setGeometry(x, 0, w - 2, height());
        Show(panels[i]);
        x += w;
    }
}
