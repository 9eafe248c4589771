#pragma once

#include <QComboBox>

// Keeps a drop-down list at least as wide as its longest item, whatever the width of the
// box itself, and the whole chosen text in the box's tooltip: a box of a fixed design
// width cuts long items ("/dev/ttyUSB7" would read "/dev/ttyUSB"). Follows every change
// of the items and of the choice from then on.
void ShowWholeItems(QComboBox* box);
