/*
 * Builds page 设置 and handles its parameter editor. A list shows the names from column 1 of
 * m_state.parameters, and an editor shows column 2 of the selected row. List rows count from 0 and
 * m_state.currentParameterRow from 1, so list row r is parameter row r+1. A pending edit, flagged
 * by m_state.parameterModified, is written back by 保存, by choosing another parameter with
 * auto-save on, or by LoadParameters before output. 还原 replaces the table files and reloads the
 * list and editor.
 */
#include "gui/main_window.h"

#include <QCoreApplication>

#include "app/parameter_store.h"
#include "gui/page_building.h"
#include "gui/qt_edge.h"
#include "text/messages.h"

namespace qx::gui {

using build::Make;
using build::OnPage;

namespace {

const char* const kCtrlWHint = "在编辑框内按‘Ctrl+W’键可伸缩边框！";
const char* const kRestoreQuestion =
    "是否还原所有 QX 参数？\r\n\r\n按‘是’还原到 QX 本次启动前的状态；\r\n按‘否’还原为 QX 默认的初始值。";
const char* const kRestoreTitle = "参数还原";
// The wide rectangle starts at x 6 and covers the list, and both end at x 337. ToggleEditorWidth
// and OnPageChanged tell the two apart by x == 6.
const QRect kEditorNormal(109, 16, 228, 210);
const QRect kEditorWide(6, 16, 331, 210);

// Parameter texts keep CR LF line ends; the editor works with LF.
QString ForEditor(const std::string& gbk) {
    return FromGbk(gbk).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
std::string FromEditor(const QString& text) {
    // CR LF is folded to LF first, so text that already has CR LF does not become CR CR LF;
    // "a\r\nb" goes to "a\nb" and back to "a\r\nb".
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return ToGbk(t);
}

}  // namespace

void MainWindow::BuildSettingsPage(QWidget* page) {
    QX_MAKE(分组框_参数, page)->setTitle(QStringLiteral("参数"));
    OnPage(分组框_参数, 10, 26, 350, 234);
    QX_MAKE(列表框_参数, 分组框_参数)->setGeometry(8, 16, 96, 210);
    QX_MAKE(编辑框_代码, 分组框_参数)->setGeometry(kEditorNormal);
    编辑框_代码->setStyleSheet(QStringLiteral("QPlainTextEdit { padding-left: 3px; }"));
    编辑框_代码->setLineWrapMode(QPlainTextEdit::NoWrap);
    QX_MAKE(选择框_参数_自动保存, page)->setText(QStringLiteral("自动保存参数修改内容"));
    OnPage(选择框_参数_自动保存, 14, 262, 190, 22);
    选择框_参数_自动保存->setChecked(true);
    QX_MAKE(按钮_保存, page)->setText(QStringLiteral("保 存"));
    OnPage(按钮_保存, 228, 261, 60, 22);
    QX_MAKE(按钮_还原, page)->setText(QStringLiteral("还 原"));
    OnPage(按钮_还原, 296, 261, 60, 22);

    // The parameter's text takes what a larger window gives.
    m_stretch.Add(分组框_参数, Follow::Grow, Follow::Grow);
    m_stretch.Add(列表框_参数, Follow::Stay, Follow::Grow);
    m_stretch.Add(编辑框_代码, Follow::Grow, Follow::Grow);
    m_stretch.Add(选择框_参数_自动保存, Follow::Stay, Follow::Move);
    for (QWidget* w : Widgets{按钮_保存, 按钮_还原}) m_stretch.Add(w, Follow::Move, Follow::Move);
}

void MainWindow::FillParameterList() {
    // Blocked so that clear and setCurrentRow do not reach OnParameterSelected, which with
    // auto-save on could store the editor's old text into the row being loaded.
    列表框_参数->blockSignals(true);
    列表框_参数->clear();
    for (int r = 1; r <= m_state.parameters.RowCount(); ++r) {
        列表框_参数->addItem(FromGbk(m_state.parameters.Read(r, 1)));
    }
    列表框_参数->setCurrentRow(m_state.currentParameterRow - 1);
    列表框_参数->blockSignals(false);
    LoadParameterIntoEditor();
}

void MainWindow::LoadParameterIntoEditor() {
    编辑框_代码->setPlainText(ForEditor(m_state.parameters.Read(m_state.currentParameterRow, 2)));
    // Cleared after setPlainText, so that loading a parameter never counts as an edit.
    m_state.parameterModified = false;
}

void MainWindow::StoreEditorIntoParameter() {
    // The table is reopened when it is closed and the program paths are known.
    if (!m_state.parameters.IsOpen() && m_paths)
        app::OpenParameterTable(m_state.parameters, m_paths->home, *m_ui);
    if (m_state.parameters.Write(m_state.currentParameterRow, 2, FromEditor(编辑框_代码->toPlainText()))) {
        m_state.parameterModified = false;
    } else {
        // On failure the modified flag stays set, so a later save or auto-save tries again.
        m_ui->Message(text::msg::kParameterNotSaved, runtime::Icon::Error);
    }
}

void MainWindow::OnPageChanged(int page) {
    // Page 3 is 设置. Leaving any other page puts back the status text saved when 设置 was entered.
    if (page != 3) {
        if (!m_state.savedStatusText.empty())
            m_ui->Status(m_state.savedStatusText);
        return;
    }
    const runtime::Text hint = ToGbk(QString::fromUtf8(kCtrlWHint));
    // Each visit to the page starts with the editor at its normal width.
    if (编辑框_代码->geometry().x() == 6)
        m_stretch.SetDrawn(编辑框_代码, kEditorNormal);
    // An empty list means the page is shown for the first time. A table that is missing and not
    // made ends the program.
    if (m_paths && 列表框_参数->count() == 0) {
        if (!app::EnsureParameterTable(m_paths->home, *m_ui)) {
            // No restore of a missing table: the program ends at once.
            QCoreApplication::exit(0);
            std::exit(0);
        }
        if (app::OpenParameterTable(m_state.parameters, m_paths->home, *m_ui)) {
            m_state.currentParameterRow = 1;
            FillParameterList();
        }
    } else if (m_paths) {
        app::OpenParameterTable(m_state.parameters, m_paths->home, *m_ui);
    }
    const runtime::Text current = ToGbk(状态条1_部分1->text());
    // The hint itself is never saved, so entering the page twice in a row keeps the earlier status
    // text for the way back.
    if (current != hint)
        m_state.savedStatusText = current;
    m_ui->Status(hint);
}

void MainWindow::OnParameterSelected(int listRow) {
    if (listRow < 0)
        return;
    if (选择框_参数_自动保存->isChecked() && m_state.parameterModified)
        StoreEditorIntoParameter();
    // List row 0 is parameter row 1.
    m_state.currentParameterRow = listRow + 1;
    LoadParameterIntoEditor();
}

void MainWindow::OnSaveParameter() {
    if (m_state.parameterModified)
        StoreEditorIntoParameter();
}

void MainWindow::OnRestoreParameters() {
    if (!m_paths)
        return;
    const auto answer = m_ui->Ask(ToGbk(QString::fromUtf8(kRestoreQuestion)), runtime::Buttons::YesNoCancel,
                                  runtime::Icon::Question, ToGbk(QString::fromUtf8(kRestoreTitle)));
    if (answer == runtime::Answer::Cancel)
        return;
    const auto& home = m_paths->home;
    // Yes copies back the temporary copies of the table and its texts; No writes the default
    // tables.
    if (answer == runtime::Answer::Yes) {
        std::error_code ec;
        std::filesystem::copy_file(m_paths->temporary / "~temp.vdb", app::ParameterTablePath(home),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        std::filesystem::copy_file(m_paths->temporary / "~temp.vdt", app::ParameterTextsPath(home),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    } else {
        app::WriteDefaultTables(home);
    }
    列表框_参数->blockSignals(true);
    列表框_参数->clear();
    列表框_参数->blockSignals(false);
    编辑框_代码->clear();
    // Closed so that the reopened table reads the replaced files.
    m_state.parameters.Close();
    if (app::OpenParameterTable(m_state.parameters, home, *m_ui))
        FillParameterList();
}

void MainWindow::ToggleEditorWidth() {
    if (编辑框_代码->geometry().x() == 6) {
        m_stretch.SetDrawn(编辑框_代码, kEditorNormal);
    } else {
        m_stretch.SetDrawn(编辑框_代码, kEditorWide);
        // Raised so the wide editor is drawn over the list it covers.
        编辑框_代码->raise();
    }
}

}  // namespace qx::gui
