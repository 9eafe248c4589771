#pragma once

#include <QWidget>
#include <initializer_list>

// Controls that are shown, hidden, enabled or greyed out together.
using WidgetGroup = std::initializer_list<QWidget*>;

inline void SetVisible(WidgetGroup widgets, bool visible) {
    for (QWidget* w : widgets)
        w->setVisible(visible);
}

inline void SetEnabled(WidgetGroup widgets, bool enabled) {
    for (QWidget* w : widgets)
        w->setEnabled(enabled);
}
