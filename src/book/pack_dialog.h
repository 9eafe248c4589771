#pragma once

#include <optional>

#include "book/book_store.h"

class QWidget;

// The pack's dialog: its label (required, unique in the book), VIN, customer, car, note
// and whether it is a donor. A new pack when `pack.id` is 0, else the pack as stored. It
// saves to the book itself and keeps a refusal (an empty label, a label taken, the book's
// own message) in red inside the dialog, so nothing typed is lost. Returns the pack as
// saved, none on «Отмена».
std::optional<book::Pack> EditPackDialog(QWidget* parent, book::Store& store, book::Pack pack);
