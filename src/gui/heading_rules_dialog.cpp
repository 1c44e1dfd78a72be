/*
 * Edits a private copy of a heading RuleSet in a four-column table (on, kind, rule, found) and
 * tries it on the loaded book. ShowRules rebuilds the table from m_rules after each add or remove.
 * Until ReadStates copies them back, the check boxes are the only holder of the enabled flags, so
 * every step that changes or reads m_rules calls ReadStates first; otherwise a rebuild would drop
 * the user's ticks. OnTry builds a Matcher from the rules, fills the found column row by row, and
 * reports the outline's chapter, volume and rejected counts along with the heading families it
 * found.
 */
#include "gui/heading_rules_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QVBoxLayout>

#include "headings/matcher.h"
#include "headings/outline.h"
#include "runtime/encoding.h"

namespace qx::gui {
namespace {

// Column indices shared by the constructor, ShowRules, ReadStates and OnTry; they must stay in
// step with the four header labels set in the constructor.
constexpr int kOnColumn = 0;
constexpr int kKindColumn = 1;
constexpr int kRuleColumn = 2;
constexpr int kFoundColumn = 3;

// Order of the kind combo box. OnAdd maps the combo's current index straight into this array, so
// the addItem loop and this list must keep the same order.
const headings::Kind kKinds[] = {headings::Kind::Chapter, headings::Kind::Volume, headings::Kind::Part,
                                 headings::Kind::Special};

// Caption used both in the combo box and in the table's kind column; a value outside the four
// cases gets an empty string.
QString KindCaption(headings::Kind kind) {
    switch (kind) {
        case headings::Kind::Chapter:
            return QStringLiteral("章");
        case headings::Kind::Volume:
            return QStringLiteral("卷");
        case headings::Kind::Part:
            return QStringLiteral("卷或章");
        case headings::Kind::Special:
            return QStringLiteral("无编号章");
    }
    return {};
}

// Sets the object name from UTF-8 and hands the widget back, so creating, naming and assigning a
// member fit in one expression.
template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromUtf8(name));
    return w;
}

}  // namespace

// m_rules is the dialog's own copy; edits reach the caller only through Rules().
HeadingRulesDialog::HeadingRulesDialog(const headings::RuleSet& rules, QWidget* parent)
    : QDialog(parent), m_rules(rules) {
    setObjectName(QStringLiteral("标题规则窗口"));
    setWindowTitle(QStringLiteral("标题规则"));
    resize(560, 420);

    // Starts with zero rows; ShowRules sets the row count.
    表格_标题规则 = Named(new QTableWidget(0, 4, this), "表格_标题规则");
    表格_标题规则->setHorizontalHeaderLabels(
        {QStringLiteral("启用"), QStringLiteral("类型"), QStringLiteral("规则"), QStringLiteral("找到")});
    表格_标题规则->verticalHeader()->hide();
    表格_标题规则->setSelectionBehavior(QAbstractItemView::SelectRows);
    表格_标题规则->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are not edited in place: rules come in through the line edit below and are switched
    // through the check boxes.
    表格_标题规则->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only the rule column stretches; the other three keep the fixed widths set below.
    表格_标题规则->horizontalHeader()->setSectionResizeMode(kRuleColumn, QHeaderView::Stretch);
    表格_标题规则->setColumnWidth(kOnColumn, 44);
    表格_标题规则->setColumnWidth(kKindColumn, 70);
    表格_标题规则->setColumnWidth(kFoundColumn, 56);

    编辑框_新规则 = Named(new QLineEdit(this), "编辑框_新规则");
    编辑框_新规则->setPlaceholderText(QStringLiteral("正则表达式，例如 ^【(?<num>\\d+)】"));
    组合框_规则类型 = Named(new QComboBox(this), "组合框_规则类型");
    for (const auto kind : kKinds)
        组合框_规则类型->addItem(KindCaption(kind));
    按钮_添加规则 = Named(new QPushButton(QStringLiteral("添加"), this), "按钮_添加规则");
    按钮_删除规则 = Named(new QPushButton(QStringLiteral("删除"), this), "按钮_删除规则");
    按钮_试用规则 = Named(new QPushButton(QStringLiteral("试用"), this), "按钮_试用规则");
    标签_试用结果 = Named(new QLabel(this), "标签_试用结果");
    标签_试用结果->setWordWrap(true);
    标签_本书标题 = Named(new QLabel(this), "标签_本书标题");
    标签_本书标题->setWordWrap(true);
    标签_本书标题->setTextInteractionFlags(Qt::TextSelectableByMouse);
    标签_规则问题 = Named(new QLabel(this), "标签_规则问题");
    标签_规则问题->setWordWrap(true);
    标签_规则问题->setStyleSheet(QStringLiteral("color: #b00000"));
    标签_规则问题->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until ShowProblems gets a non-empty description.
    标签_规则问题->hide();
    按钮_确定 = Named(new QPushButton(QStringLiteral("确定"), this), "按钮_确定");
    按钮_取消 = Named(new QPushButton(QStringLiteral("取消"), this), "按钮_取消");
    按钮_确定->setDefault(true);

    auto* add = new QHBoxLayout;
    add->addWidget(编辑框_新规则, 1);
    add->addWidget(组合框_规则类型);
    add->addWidget(按钮_添加规则);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(按钮_删除规则);
    buttons->addWidget(按钮_试用规则);
    buttons->addStretch(1);
    buttons->addWidget(按钮_确定);
    buttons->addWidget(按钮_取消);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("按顺序尝试，第一条认出标题的规则决定；自己的规则排在内置规则之前。"), this));
    layout->addWidget(标签_规则问题);
    layout->addWidget(表格_标题规则, 1);
    layout->addLayout(add);
    layout->addWidget(标签_本书标题);
    layout->addWidget(标签_试用结果);
    layout->addLayout(buttons);

    connect(按钮_添加规则, &QPushButton::clicked, this, &HeadingRulesDialog::OnAdd);
    // Pressing Return in the line edit adds the rule, just as the button does.
    connect(编辑框_新规则, &QLineEdit::returnPressed, this, &HeadingRulesDialog::OnAdd);
    connect(按钮_删除规则, &QPushButton::clicked, this, &HeadingRulesDialog::OnRemove);
    connect(按钮_试用规则, &QPushButton::clicked, this, &HeadingRulesDialog::OnTry);
    connect(按钮_确定, &QPushButton::clicked, this, &QDialog::accept);
    connect(按钮_取消, &QPushButton::clicked, this, &QDialog::reject);
    // Fills the table and puts the placeholder hint into 标签_本书标题 until a try or the caller
    // supplies families.
    ShowRules();
    ShowFamilies({});
}

void HeadingRulesDialog::ShowProblems(const std::string& description) {
    标签_规则问题->setText(QString::fromStdString(description));
    // An empty description hides the label, so the red line takes no room when the rules file read
    // cleanly.
    标签_规则问题->setVisible(!description.empty());
}

void HeadingRulesDialog::ShowFamilies(const std::vector<headings::HeadingFamily>& families) {
    if (families.empty()) {
        标签_本书标题->setText(QStringLiteral("本书的标题：载入按标题分章的书或点击试用后显示。"));
        return;
    }
    QStringList shown;
    for (const auto& f : families) {
        // Each family reads as its shape in quotes, the line count, 卷 or 章, and a note when
        // learned. For example, shape "【N】" with 120 lines, not a volume and learned gives
        // “【N】”120 个章（本书自己的格式）.
        shown << QStringLiteral("“%1”%2 个%3%4")
                     .arg(QString::fromStdString(f.shape))
                     .arg(f.lines)
                     .arg(f.volume ? QStringLiteral("卷") : QStringLiteral("章"))
                     .arg(f.learned ? QStringLiteral("（本书自己的格式）") : QString());
    }
    标签_本书标题->setText(QStringLiteral("本书的标题：") + shown.join(QStringLiteral("；")));
}

void HeadingRulesDialog::ShowRules() {
    const auto& rules = m_rules.Rules();
    // Row i is rule i. ReadStates, OnRemove and OnTry all index m_rules by table row on that
    // basis.
    表格_标题规则->setRowCount(static_cast<int>(rules.size()));
    for (int row = 0; row < static_cast<int>(rules.size()); ++row) {
        const auto& r = rules[static_cast<std::size_t>(row)];
        auto* on = new QTableWidgetItem;
        // Checkable but not editable, so a click only toggles the state that ReadStates reads
        // back.
        on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        on->setCheckState(r.enabled ? Qt::Checked : Qt::Unchecked);
        表格_标题规则->setItem(row, kOnColumn, on);
        表格_标题规则->setItem(row, kKindColumn, new QTableWidgetItem(KindCaption(r.kind)));
        // Built-in rules show their name and user rules their pattern. The tooltip shows the
        // pattern, or, for a rule with no pattern, a description of how the book's own format is
        // learned.
        auto* text = new QTableWidgetItem(QString::fromStdString(r.builtIn ? r.name : r.pattern));
        text->setToolTip(r.pattern.empty()
                             ? QStringLiteral("从书中找出它自己的标题格式：形状相同、编号贯穿全书依次出现的行，"
                                              "如“一 灭门”“【01】”“1、标题”")
                             : QString::fromStdString(r.pattern));
        // Built-in rows are greyed to set them apart from user rules, which are the only ones
        // OnRemove will delete.
        if (r.builtIn)
            text->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        表格_标题规则->setItem(row, kRuleColumn, text);
        // An empty found cell exists from the start so that OnTry can set its text.
        表格_标题规则->setItem(row, kFoundColumn, new QTableWidgetItem);
    }
}

void HeadingRulesDialog::ReadStates() {
    auto& rules = m_rules.Rules();
    // Bounded by both the row count and the rule count, so it stops at whichever is shorter.
    for (int row = 0; row < 表格_标题规则->rowCount() && row < static_cast<int>(rules.size()); ++row) {
        rules[static_cast<std::size_t>(row)].enabled =
            表格_标题规则->item(row, kOnColumn)->checkState() == Qt::Checked;
    }
}

headings::RuleSet HeadingRulesDialog::Rules() const {
    // Const in its signature, yet it first flushes the check states into m_rules, so the returned
    // set matches the ticks as shown.
    auto* self = const_cast<HeadingRulesDialog*>(this);
    self->ReadStates();
    return m_rules;
}

void HeadingRulesDialog::OnAdd() {
    // Trimmed first; a blank entry does nothing.
    const std::string pattern = 编辑框_新规则->text().trimmed().toStdString();
    if (pattern.empty())
        return;
    // When PatternError reports a message, nothing is added and the text stays in the edit box to
    // be corrected.
    if (const auto error = headings::PatternError(pattern)) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("规则无法使用：") + QString::fromStdString(*error));
        return;
    }
    // Runs before AddUserRule so the ticks on existing rows survive the rebuild that follows.
    ReadStates();
    // currentIndex is -1 when nothing is chosen; std::max turns that into 0, the chapter kind.
    m_rules.AddUserRule(pattern, kKinds[std::max(0, 组合框_规则类型->currentIndex())]);
    编辑框_新规则->clear();
    ShowRules();
    // The new rule goes in front of the others, so selecting row 0 shows it.
    表格_标题规则->selectRow(0);
}

void HeadingRulesDialog::OnRemove() {
    // currentRow is -1 with no current row, which the range check below rejects.
    const int row = 表格_标题规则->currentRow();
    auto& rules = m_rules.Rules();
    if (row < 0 || row >= static_cast<int>(rules.size()))
        return;
    // Built-in rules stay; the reason goes to the try-result label instead of a message box.
    if (rules[static_cast<std::size_t>(row)].builtIn) {
        标签_试用结果->setText(QStringLiteral("内置规则不能删除，取消勾选即可停用。"));
        return;
    }
    // The ticks are read before the erase, so the rows after the removed one keep their states
    // through ShowRules.
    ReadStates();
    rules.erase(rules.begin() + row);
    ShowRules();
}

void HeadingRulesDialog::OnTry() {
    // An unset bookText and an empty book both lead to the hint.
    const std::string text = bookText ? bookText() : std::string();
    if (text.empty()) {
        标签_试用结果->setText(QStringLiteral("请先点击“浏览”选择文件，再试用规则。"));
        return;
    }
    ReadStates();
    const headings::Matcher matcher(m_rules);
    // CountPerRule gives one count per rule, in row order; disabled rows show "-" instead of a
    // count.
    const auto counts = headings::CountPerRule(text, matcher);
    for (int row = 0; row < 表格_标题规则->rowCount() && row < static_cast<int>(counts.size()); ++row) {
        const bool on = m_rules.Rules()[static_cast<std::size_t>(row)].enabled;
        表格_标题规则->item(row, kFoundColumn)
            ->setText(on ? QString::number(counts[static_cast<std::size_t>(row)]) : QStringLiteral("-"));
    }
    // A second pass finds the whole outline for the totals. Volume headings are counted apart from
    // chapters, and learned ones are counted separately.
    const auto outline = headings::FindHeadings(text, matcher);
    int chapters = 0, volumes = 0, learned = 0;
    for (const auto& h : outline.headings) {
        (h.volume ? volumes : chapters) += 1;
        learned += h.learned ? 1 : 0;
    }
    // The book's own pattern has no expression to count lines with: its
    // row shows the headings it gave.
    for (int row = 0; row < 表格_标题规则->rowCount() && row < static_cast<int>(m_rules.Rules().size()); ++row) {
        const auto& r = m_rules.Rules()[static_cast<std::size_t>(row)];
        // Only the enabled built-in book-pattern row gets the learned count, replacing what
        // CountPerRule put there.
        if (r.builtIn && r.name == headings::kBookPatternRule && r.enabled)
            表格_标题规则->item(row, kFoundColumn)->setText(QString::number(learned));
    }
    ShowFamilies(outline.families);
    // The rejected count is the number of lines that looked like headings but were kept as body
    // text.
    标签_试用结果->setText(QStringLiteral("按这些规则：%1 章、%2 卷（另有 %3 行像标题，经核对仍算正文）")
                               .arg(chapters)
                               .arg(volumes)
                               .arg(outline.rejected));
}

}  // namespace qx::gui
