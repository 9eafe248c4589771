#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

// A status bar of fixed-width panels, left to right; the last one takes what is left.
class StatusBar : public QWidget {
  public:
    StatusBar(QWidget* parent, const std::vector<int>& panelWidths);

    void SetPanelText(int index, const QString& text);
    QString PanelText(int index) const;
    void SetPanelToolTip(int index, const QString& text);
    QString PanelToolTip(int index) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void LayOut();
    std::vector<int> widths;
    std::vector<QLabel*> panels;
};
