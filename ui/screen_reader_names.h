#pragma once

// What a screen reader says about the window's controls. Each box is named after the caption
// beside it (加密key, 待加密的内容, ...) and carries a short description of what it holds; each
// button is named by its caption; each caption is tied to its box as the box's label. The
// controls are found by their object names, wherever they sit inside window.

class QWidget;

namespace kestrune {

void describeControlsForScreenReaders(QWidget& window);

}  // namespace kestrune
