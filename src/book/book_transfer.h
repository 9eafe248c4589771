#pragma once

#include <QString>

#include "book/book_store.h"

namespace book {

struct TransferResult {
    Failure failure = {};  // none when the book was copied
    int packs = 0;
    int cycles = 0;
    int swaps = 0;
    QString message = {};  // Russian: what was copied, or why nothing was
};

// Copies every pack, cycle with its pair figures, and swap of `from` into `to`, which must
// be empty: a book is moved to a shop's server once, and two books are never mixed. The
// ids are the target's own; what refers to what stays. One transaction on the target, so
// a failure leaves it empty.
TransferResult CopyBook(Store& from, Store& to);

}  // namespace book
