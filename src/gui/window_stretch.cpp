/*
 * Remembers each registered control's drawn geometry and places it for a window larger than drawn,
 * across and down separately: Stay keeps the drawn start and length, Move adds the extra to the
 * start, Grow adds it to the length. Add and SetDrawn place a control at once for the present
 * extra, so the order of calls against Apply doesn't matter.
 */
#include "gui/window_stretch.h"

namespace qx::gui {
namespace {

// One direction: where the control starts and how long it is.
std::pair<int, int> Stretched(int start, int length, int extra, Follow follow) {
    switch (follow) {
        // Example: start 100, length 50, extra 40 gives start 140, length 50.
        case Follow::Move: return {start + extra, length};
        case Follow::Grow: return {start, length + extra};
        case Follow::Stay: break;
    }
    return {start, length};
}

}  // namespace

void WindowStretch::Add(QWidget* widget, Follow across, Follow down) {
    m_entries.push_back({widget, widget->geometry(), across, down});
    Place(m_entries.back());
}

void WindowStretch::SetDrawn(QWidget* widget, const QRect& drawn) {
    for (Entry& entry : m_entries) {
        if (entry.widget == widget) {
            entry.drawn = drawn;
            Place(entry);
            return;
        }
    }
    // A control never added only takes the drawn geometry, without stretching.
    widget->setGeometry(drawn);
}

void WindowStretch::Apply(QSize extra) {
    // Negative sizes clamp to zero: extra (-10, 30) becomes (0, 30).
    m_extra = extra.expandedTo(QSize(0, 0));
    for (const Entry& entry : m_entries) Place(entry);
}

void WindowStretch::Place(const Entry& entry) const {
    // The QPointer is null once the widget is destroyed; its entry stays but is skipped.
    if (!entry.widget) return;
    const auto [x, width] = Stretched(entry.drawn.x(), entry.drawn.width(), m_extra.width(), entry.across);
    const auto [y, height] = Stretched(entry.drawn.y(), entry.drawn.height(), m_extra.height(), entry.down);
    entry.widget->setGeometry(x, y, width, height);
}

}  // namespace qx::gui
