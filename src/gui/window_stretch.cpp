#include "gui/window_stretch.h"

namespace qx::gui {
namespace {

// One direction: where the control starts and how long it is.
std::pair<int, int> Stretched(int start, int length, int extra, Follow follow) {
    switch (follow) {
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

void WindowStretch::Redesign(QWidget* widget, const QRect& designed) {
    for (Entry& entry : m_entries) {
        if (entry.widget == widget) {
            entry.designed = designed;
            Place(entry);
            return;
        }
    }
    widget->setGeometry(designed);
}

void WindowStretch::Apply(QSize extra) {
    m_extra = extra.expandedTo(QSize(0, 0));
    for (const Entry& entry : m_entries) Place(entry);
}

void WindowStretch::Place(const Entry& entry) const {
    if (!entry.widget) return;
    const auto [x, width] = Stretched(entry.designed.x(), entry.designed.width(), m_extra.width(), entry.across);
    const auto [y, height] = Stretched(entry.designed.y(), entry.designed.height(), m_extra.height(), entry.down);
    entry.widget->setGeometry(x, y, width, height);
}

}  // namespace qx::gui
