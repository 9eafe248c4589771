#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

// Up-down arrows bound to a text field: the field shows the position, a whole number
// kept within [minimum, maximum] and moved by `increment` per click.
class UpDown : public QWidget {
  public:
    UpDown(QWidget* parent, QLineEdit* associate, int minimum, int maximum, int increment);

    int Position() const { return position; }
    // Moves to `value` (clamped) and writes it into the field, which runs its change
    // handling as typing does.
    void SetPosition(int value);
    // Takes a value typed into the field, if it is a whole number within range.
    bool TakeText(const QString& text);
    void Click(bool up) { SetPosition(position + (up ? increment : -increment)); }

    // Keeps the arrows glued to the right edge of the field when it moves or hides.
    void Follow();

  private:
    QLineEdit* associate;
    QToolButton* upButton;
    QToolButton* downButton;
    int minimum, maximum, increment;
    int position;
};
