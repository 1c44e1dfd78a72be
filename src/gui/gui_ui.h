#pragma once
// The core's Ui shown with the status bar and message boxes.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "runtime/ui.h"

namespace qx::gui {

class GuiUi : public runtime::Ui {
public:
    // `shown` runs after every new status text (the window fits its status bar to it).
    GuiUi(QWidget* owner, QLabel* statusPart, std::function<void()> shown = {})
        : m_owner(owner), m_status(statusPart), m_shown(std::move(shown)) {}

    void Status(std::string_view gbkText, bool alsoTip = false) override;
    runtime::Answer Ask(std::string_view gbkText, runtime::Buttons buttons, runtime::Icon icon = runtime::Icon::None,
                        std::string_view gbkTitle = {}) override;
    void Message(std::string_view gbkText, runtime::Icon icon = runtime::Icon::None) override;

private:
    QPointer<QWidget> m_owner;
    QPointer<QLabel> m_status;
    std::function<void()> m_shown;
};

}  // namespace qx::gui
