/*
 * Makes text that asks for MS Sans Serif, Arial or Courier fall back to Liberation, then DejaVu,
 * faces.
 */
#pragma once

#include <QFont>

inline void SubstituteTestFonts() {
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Courier", {"Liberation Mono", "DejaVu Sans Mono"});
}
