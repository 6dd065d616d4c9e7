#include "ui/window_fit.h"

#include <algorithm>

namespace kestrune {

WindowFit fitWindow(QSize content, QSize room, QMargins frame, int scrollBarExtent) {
    const QSize inside = room.shrunkBy(frame).expandedTo(QSize(1, 1));
    if (content.width() <= inside.width() && content.height() <= inside.height()) {
        return {content, false};
    }
    // A vertical scroll bar makes the contents need more width, which may then need a horizontal
    // one as well, and the other way round: settle both in two rounds.
    bool vertical = false;
    bool horizontal = false;
    for (int round = 0; round < 2; ++round) {
        vertical = content.height() + (horizontal ? scrollBarExtent : 0) > inside.height();
        horizontal = content.width() + (vertical ? scrollBarExtent : 0) > inside.width();
    }
    const QSize needed(content.width() + (vertical ? scrollBarExtent : 0),
                       content.height() + (horizontal ? scrollBarExtent : 0));
    return {needed.boundedTo(inside), true};
}

}  // namespace kestrune
