#include "platform/widgets/status_bar.h"

StatusBar::StatusBar(QWidget* parent, const std::vector<int>& panelWidths)
    : QWidget(parent), widths(panelWidths) {
    for (size_t i = 0; i < widths.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextInteractionFlags(Qt::NoTextInteraction);
        panel->setContentsMargins(2, 0, 2, 0);
        panels.push_back(panel);
    }
    LayOut();
}

void StatusBar::SetPanelText(int index, const QString& text) {
    if (panels[index]->text() != text)
        panels[index]->setText(text);
}

QString StatusBar::PanelText(int index) const {
    return panels[index]->text();
}

void StatusBar::SetPanelToolTip(int index, const QString& text) {
    panels[index]->setToolTip(text);
}

QString StatusBar::PanelToolTip(int index) const {
    return panels[index]->toolTip();
}

void StatusBar::resizeEvent(QResizeEvent*) {
    LayOut();
}

void StatusBar::LayOut() {
    int x = 0;
    for (size_t i = 0; i < panels.size(); ++i) {
        bool last = i + 1 == panels.size();
        int w = last ? std::max(widths[i], width() - x) : widths[i];
        panels[i]->setGeometry(x, 0, w - 2, height());
        x += w;
    }
}
