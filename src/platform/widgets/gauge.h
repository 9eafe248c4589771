#pragma once

#include <QWidget>

// A horizontal progress bar with its percentage written on it: the whole part of
// position x 100 / maximum.
class Gauge : public QWidget {
  public:
    explicit Gauge(QWidget* parent) : QWidget(parent) {}

    int Maximum() const { return maximum; }
    int Position() const { return position; }
    int Percent() const;
    void SetMaximum(int value);
    void SetPosition(int value);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int maximum = 100;
    int position = 0;
};
