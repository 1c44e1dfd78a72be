#pragma once
// How the window's controls follow it when it is made larger than its
// drawn size. Each control keeps the place and size it was drawn with and,
// across and down separately, stays, moves with the window's far edge, or
// grows with it: lists, the tree and edit boxes grow, the buttons beside
// them move along.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qx::gui {

enum class Follow { Stay, Move, Grow };
using Widgets = std::initializer_list<QWidget*>;

class WindowStretch {
public:
    // `widget` as it stands now is its drawn geometry.
    void Add(QWidget* widget, Follow across, Follow down);
    // A control whose drawn geometry changes (the parameter editor's two
    // widths) is placed anew for the present size.
    void SetDrawn(QWidget* widget, const QRect& drawn);
    // Places every control for a window `extra` larger than drawn.
    void Apply(QSize extra);
    QSize Extra() const { return m_extra; }

private:
    struct Entry {
        QPointer<QWidget> widget;
        QRect drawn;
        Follow across;
        Follow down;
    };
    void Place(const Entry& entry) const;

    std::vector<Entry> m_entries;
    QSize m_extra{0, 0};
};

}  // namespace qx::gui
