// Saves a picture of each page of the main window, at the size it is drawn
// for and enlarged to 1200 × 800 with a long warning in the status bar, of a
// question and the open-file dialog with Qt's Chinese buttons, and of page
// "排版" and the heading rules with a book loaded, for a person to look at:
// qx_screenshots OUT_DIR [BOOK.txt].
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "gui/gui_main.h"
#include "gui/heading_rules_dialog.h"
#include "app/parameter_store.h"
#include "gui/main_window.h"
#include "runtime/encoding.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qx_screenshots OUT_DIR [BOOK.txt]\n");
        return 2;
    }
    qx::gui::PrepareApplication();
    QApplication application(argc, argv);
    qx::gui::UseProgramFont();
    if (!qx::gui::UseChineseQtTexts()) std::fprintf(stderr, "Qt's translations are not installed\n");
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // A program home of its own with the built-in table and template, as a
    // first start finds it.
    const QString home = QDir(out).filePath(QStringLiteral("home"));
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    std::filesystem::copy(std::filesystem::path(QX_SOURCE_DIR) / "data" / "template",
                          std::filesystem::path(home.toStdString()) / "template",
                          std::filesystem::copy_options::recursive);
    qx::app::WriteDefaultTables(home.toStdString());

    qx::app::AppState state;
    qx::gui::MainWindow window(state);
    const qx::app::ProgramPaths paths{home.toStdString(), QDir::homePath().toStdString() + "/Documents",
                                      QDir::tempPath().toStdString()};
    if (!window.StartUp(paths)) return 1;
    window.show();

    int saved = 0;
    auto grab = [&](const QString& name) {
        QApplication::processEvents();
        if (window.grab().save(QDir(out).filePath(name))) ++saved;
    };
    const char* names[] = {"1-file.png", "2-layout.png", "3-output.png", "4-settings.png"};
    for (int page = 0; page < 4; ++page) {
        window.选择夹_制作流程->setCurrentIndex(page);
        grab(QString::fromUtf8(names[page]));
    }
    window.选择夹_制作流程->setCurrentIndex(0);

    // A warning longer than the status bar's line, at both sizes.
    const std::string warning = qx::runtime::Utf8ToGbk(
        "载入完成：共 180 章、40 卷，其中 4 个章节的编号不连续（第 12、57、98、133 章），"
        "请检查目录后点击下一步继续！");
    window.Ui().Status(warning);
    grab(QStringLiteral("1b-file-long-status.png"));
    window.resize(1200, 800);
    window.Ui().Status(warning);
    grab(QStringLiteral("1c-file-1200x800.png"));
    window.选择夹_制作流程->setCurrentIndex(2);
    grab(QStringLiteral("3b-output-1200x800.png"));
    window.选择夹_制作流程->setCurrentIndex(0);

    // Qt's own buttons and dialogs in the window's language.
    {
        QMessageBox box(QMessageBox::Question, window.windowTitle(),
                        QString::fromUtf8("是否还原所有 QX 参数？\n\n按‘是’还原到 QX 本次启动前的状态；\n"
                                          "按‘否’还原为 QX 默认的初始值。"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &window);
        box.show();
        QApplication::processEvents();
        if (box.grab().save(QDir(out).filePath(QStringLiteral("8-question.png")))) ++saved;
    }
    {
        QFileDialog dialog(&window, QString(), home, QString::fromUtf8("文本文件（*.txt） (*.txt);;所有文件（*.*） (*.*)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.resize(640, 400);
        dialog.show();
        QApplication::processEvents();
        if (dialog.grab().save(QDir(out).filePath(QStringLiteral("9-open-dialog.png")))) ++saved;
    }
    window.close();  // the settings file of this home, not the user's
    if (argc > 2) {
        const QString book = QString::fromLocal8Bit(argv[2]);
        window.选择夹_制作流程->setCurrentIndex(0);
        window.FileDialog()->chooser = [book](const qx::gui::CommonDialog&) { return std::optional<QString>(book); };
        window.按钮_浏览1->click();
        grab(QStringLiteral("5-file-chosen.png"));
        if (window.编辑框_作者->text().isEmpty()) window.编辑框_作者->setText(QString::fromUtf8("佚名"));
        window.按钮_下一步1->click();
        while (window.Busy())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (auto* top = window.树型框_索引目录->topLevelItem(0)) top->setExpanded(true);
        grab(QStringLiteral("6-layout-loaded.png"));
        // The heading rules with what the book was found to use.
        window.headingRulesRunner = [&](qx::gui::HeadingRulesDialog& dialog) {
            dialog.show();
            dialog.按钮_试用规则->click();
            QApplication::processEvents();
            if (dialog.grab().save(QDir(out).filePath(QStringLiteral("7-heading-rules.png")))) ++saved;
            dialog.reject();
        };
        window.选择夹_制作流程->setCurrentIndex(0);
        window.按钮_标题规则->click();
    }
    std::printf("saved %d pictures in %s\n", saved, argv[1]);
    return saved > 0 ? 0 : 1;
}
