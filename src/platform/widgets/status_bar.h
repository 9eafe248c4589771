#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

// A status bar of fixed-width panels, left to right; the last one takes what is left. It
// uses the small status-bar font of a desktop, not the window's. A text longer than its
// panel is cut with "…" and shown whole in the panel's tooltip, unless the panel has a
// tooltip of its own.
class StatusBar : public QWidget {
  public:
    StatusBar(QWidget* parent, const std::vector<int>& panelWidths);

    void SetPanelText(int index, const QString& text);
    // The whole text, as it was set.
    QString PanelText(int index) const;
    // What the panel shows: the text, or its start and "…".
    QString PanelShownText(int index) const;
    void SetPanelToolTip(int index, const QString& text);
    QString PanelToolTip(int index) const;
    // The last panel ends `pixels` before the right end, for controls laid over the bar.
    void ReserveRight(int pixels);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Panel {
        QLabel* label;
        QString text;
        QString toolTip;
    };
    void LayOut();
    void Show(Panel& panel);
    std::vector<int> widths;
    int reservedRight = 0;
    std::vector<Panel> panels;
};
