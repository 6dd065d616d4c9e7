#pragma once

// How the fixed-size window fits a screen. Where the screen's free area holds the window and its
// frame, the window keeps its exact size; where it does not (a small screen, or large scaling),
// the window shrinks to the free area and its contents scroll, so every control stays reachable.

#include <QMargins>
#include <QSize>

namespace kestrune {

struct WindowFit {
    QSize clientSize;      // the window's client area
    bool scrolls = false;  // the contents scroll inside it
};

// content: the size the contents need; room: the screen's available area; frame: what the window
// manager adds around the client area; scrollBarExtent: the width of a scroll bar, which takes
// room from the other direction when one direction scrolls.
[[nodiscard]] WindowFit fitWindow(QSize content, QSize room, QMargins frame, int scrollBarExtent);

}  // namespace kestrune
