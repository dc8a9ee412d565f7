#pragma once

#include <QMessageBox>

namespace tessaly {

// Window managers draw a title in their own, often bolder and larger, font and
// set buttons and an icon beside it, some centring it between them; a box as
// narrow as its short text would show its title cut to "…".
void WidenForTitle(QMessageBox* box);

}  // namespace tessaly
