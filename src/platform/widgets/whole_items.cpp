/*
 * ShowWholeItems hooks every insertion, removal, edit and reset of the box's items to FitList,
 * which widens the drop-down list for its longest text, and every change of the current text to a
 * plain-text tooltip; both are also applied once for the items already there.
 */
#include "platform/widgets/whole_items.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <algorithm>

#include "platform/widgets/plain_text.h"

namespace {

void FitList(QComboBox* box) {
    QAbstractItemView* list = box->view();
    QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
    // Room for the item's margins, the frame and a scroll bar when the list is long.
    int room = 4 * metrics.averageCharWidth() + 2 * list->frameWidth() +
               list->verticalScrollBar()->sizeHint().width();
    // Only a minimum width is set, and never less than the box's own width, so the list can grow
    // past the box but never shrink under it.
    list->setMinimumWidth(std::max(box->width(), widest + room));
}

}  // namespace

void ShowWholeItems(QComboBox* box) {
    QAbstractItemModel* items = box->model();
    auto fit = [box] { FitList(box); };
    QObject::connect(items, &QAbstractItemModel::rowsInserted, box, fit);
    QObject::connect(items, &QAbstractItemModel::rowsRemoved, box, fit);
    QObject::connect(items, &QAbstractItemModel::dataChanged, box, fit);
    QObject::connect(items, &QAbstractItemModel::modelReset, box, fit);
    QObject::connect(box, &QComboBox::currentTextChanged, box,
                     [box](const QString& text) { box->setToolTip(PlainToolTip(text)); });
    fit();
    box->setToolTip(PlainToolTip(box->currentText()));
}
