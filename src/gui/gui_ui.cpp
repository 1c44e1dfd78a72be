/*
 * Shows the core's Ui through Qt: status texts go to one status-bar label, questions and messages
 * become modal message boxes over the owner window. Every text arrives in GBK and is converted
 * with FromGbk before display. Owner and label are held by QPointer, which turns null once the
 * widget is destroyed, so Status then does nothing.
 */
#include "gui/gui_ui.h"

#include <QMessageBox>

#include "gui/qt_edge.h"

namespace qx::gui {
namespace {

QMessageBox::Icon BoxIcon(runtime::Icon icon) {
    switch (icon) {
        case runtime::Icon::Error: return QMessageBox::Critical;
        case runtime::Icon::Question: return QMessageBox::Question;
        case runtime::Icon::Exclamation: return QMessageBox::Warning;
        case runtime::Icon::Information: return QMessageBox::Information;
        case runtime::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void GuiUi::Status(std::string_view gbkText, bool alsoTip) {
    if (!m_status) return;
    const QString text = FromGbk(gbkText);
    m_status->setText(text);
    if (alsoTip) m_status->setToolTip(text);
    // Runs after each status change so the window can refit its status bar to the new text.
    if (m_shown) m_shown();
}

runtime::Answer GuiUi::Ask(std::string_view gbkText, runtime::Buttons buttons, runtime::Icon icon,
                           std::string_view gbkTitle) {
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == runtime::Buttons::YesNo) standard = QMessageBox::Yes | QMessageBox::No;
    if (buttons == runtime::Buttons::YesNoCancel) standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    // An empty title takes the owner's window title when there is an owner.
    const QString title = gbkTitle.empty() && m_owner ? m_owner->windowTitle() : FromGbk(gbkTitle);
    QMessageBox box(BoxIcon(icon), title, FromGbk(gbkText), standard, m_owner);
    switch (box.exec()) {
        case QMessageBox::Yes: return runtime::Answer::Yes;
        case QMessageBox::No: return runtime::Answer::No;
        case QMessageBox::Ok: return runtime::Answer::Ok;
        // Cancel, Escape or closing the box all answer Cancel.
        default: return runtime::Answer::Cancel;
    }
}

void GuiUi::Message(std::string_view gbkText, runtime::Icon icon) {
    // A message is a question with only Ok, its answer dropped.
    Ask(gbkText, runtime::Buttons::Ok, icon);
}

}  // namespace qx::gui
