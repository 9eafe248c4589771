/*
 * Mirrors a clamped position in the associated field: the arrows step it through SetPosition,
 * which writes the text back, while TakeText takes typed text without touching the field.
 */
#include "platform/widgets/up_down.h"

#include <algorithm>

UpDown::UpDown(QWidget* parent, QLineEdit* associate, int minimum, int maximum, int increment)
    : QWidget(parent),
      associate(associate),
      minimum(minimum),
      maximum(maximum),
      increment(increment),
      position(std::clamp(associate->text().toInt(), minimum, maximum)) {
    upButton = new QToolButton(this);
    downButton = new QToolButton(this);
    upButton->setArrowType(Qt::UpArrow);
    downButton->setArrowType(Qt::DownArrow);
    connect(upButton, &QToolButton::clicked, this, [this] { Click(true); });
    connect(downButton, &QToolButton::clicked, this, [this] { Click(false); });
    Follow();
}

void UpDown::SetPosition(int value) {
    position = std::clamp(value, minimum, maximum);
    QString text = QString::number(position);
    if (associate->text() != text)
        associate->setText(text);
}

bool UpDown::TakeText(const QString& text) {
    bool ok = false;
    int value = text.trimmed().toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        return false;
    position = value;
    return true;
}

void UpDown::Follow() {
    QRect field = associate->geometry();
    setGeometry(field.right() + 1, field.top(), 15, field.height());
    upButton->setGeometry(0, 0, 15, field.height() / 2);
    // The lower arrow takes the odd pixel: a field 21 px high gives arrows of 10 and 11.
    downButton->setGeometry(0, field.height() / 2, 15, field.height() - field.height() / 2);
    setVisible(associate->isVisibleTo(parentWidget()));
}
