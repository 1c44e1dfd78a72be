// Compiled as GBK: the message about settings that could not be saved is GBK bytes.
#include "app/startup.h"

#include <algorithm>

#include "app/parameter_store.h"
#include "app/user_home.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

namespace qx::app {
namespace {

// Shown by CloseDown when WriteSettings fails, followed by the settings file's path, then kReason
// and the error's reason. Both strings are GBK bytes, like the rest of the message.
constexpr std::string_view kSettingsNotSaved = "设置保存失败，原有设置文件未改动：";
constexpr std::string_view kReason = "\r\n原因：";

// The start-up copy of the parameter table ("vdb") or texts ("vdt"), always under the same name in
// the temporary directory. StartUp overwrites it on every run, and CloseDown removes it.
std::filesystem::path Backup(const ProgramPaths& paths, const char* extension) {
    return paths.temporary / (std::string("~temp.") + extension);
}

}  // namespace

std::filesystem::path SettingsPath(const std::filesystem::path& configDirectory) {
    return configDirectory / "qx_cfg.ini";
}

// Copies the layout's paths field by field. The two paths passed by value are moved into place.
ProgramPaths PathsOf(const runtime::HomeLayout& layout, std::filesystem::path documents,
                     std::filesystem::path temporary) {
    ProgramPaths paths;
    paths.home = layout.home;
    paths.documents = std::move(documents);
    paths.temporary = std::move(temporary);
    paths.config = layout.config;
    paths.installedTemplates = layout.installedTemplates;
    paths.perUser = layout.perUser;
    return paths;
}

// Lists the folder names of home/template, then of `installed`. A name found in both appears once,
// at its place in the first list. A folder that cannot be listed adds nothing. An entry whose type
// cannot be read counts as no folder, because is_directory with an error code returns false.
std::vector<runtime::Text> InstalledTemplates(const std::filesystem::path& home,
                                              const std::filesystem::path& installed) {
    std::vector<runtime::Text> names;
    const auto list = [&names](const std::filesystem::path& dir) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_directory(typeError)) continue;
            // Names are kept and compared as GBK, the encoding the template list works in.
            runtime::Text name = runtime::Utf8ToGbk(it->path().filename().string());
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    };
    list(home / "template");
    // An empty `installed` path means there is no installed copy to list.
    if (!installed.empty()) list(installed);
    return names;
}

std::optional<Settings> StartUp(AppState& state, const ProgramPaths& paths, runtime::Ui& ui) {
    state.home = paths.home;
    if (paths.perUser) {
        // A new user of an installed copy: the folders, the built-in table
        // and the settings, made without asking.
        runtime::HomeLayout layout{paths.home, paths.ConfigDirectory(), paths.installedTemplates, true};
        std::string problem;
        if (!PrepareUserHome(layout, paths.documents, problem)) ui.Message(runtime::Utf8ToGbk(problem), runtime::Icon::Error);
    }
    // A home the program has never run in (no table, no texts, no settings)
    // gets the built-in table without a question: the question is for a
    // home whose table was lost.
    std::error_code seen;
    // With an error code, exists returns false on failure, so an unreadable path counts as missing
    // and can make the home look fresh.
    const bool fresh = !std::filesystem::exists(ParameterTablePath(paths.home), seen) &&
                       !std::filesystem::exists(ParameterTextsPath(paths.home), seen) &&
                       !std::filesystem::exists(SettingsPath(paths.ConfigDirectory()), seen);
    // The table is offered without a question only for a fresh home. If EnsureParameterTable
    // fails, start-up ends with no settings.
    if (!EnsureParameterTable(paths.home, ui, !fresh)) return std::nullopt;

    // Copy failures are ignored; `ec` is simply overwritten by the second copy.
    std::error_code ec;
    std::filesystem::copy_file(ParameterTablePath(paths.home), Backup(paths, "vdb"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::copy_file(ParameterTextsPath(paths.home), Backup(paths, "vdt"),
                               std::filesystem::copy_options::overwrite_existing, ec);

    Settings settings = ReadSettings(SettingsPath(paths.ConfigDirectory()), paths.documents);
    state.inputDirectory = settings.inputDirectory;
    state.packerPath = settings.packerPath;
    // The installed list is set before the saved selection is restored, so the selection is
    // matched against the names found now.
    state.templates.SetInstalled(InstalledTemplates(paths.home, paths.installedTemplates));
    state.templates.RestoreSelection(settings.templates);
    // Cleared first, so the message lists only the problems of this load.
    state.headingRuleProblems.clear();
    state.headingRules = headings::LoadRules(paths.ConfigDirectory(), &state.headingRuleProblems);
    if (!state.headingRuleProblems.empty()) {
        ui.Message(runtime::Utf8ToGbk(headings::DescribeRuleProblems(headings::RulesFilePath(paths.ConfigDirectory()),
                                                                      state.headingRuleProblems)),
                   runtime::Icon::Exclamation);
    }
    return settings;
}

// `settings` is a copy. Only the input directory, the templates and the packer path are taken back
// from the session; every other field is written as given. The backups are removed whether or not
// the write succeeded. With a null `ui`, a failed write is only reported by the return value.
bool CloseDown(AppState& state, const ProgramPaths& paths, Settings settings, runtime::Ui* ui) {
    state.book.workingText.Close();
    settings.inputDirectory = state.inputDirectory;
    settings.templates = JoinTemplateNames(state.templates.Selected());
    settings.packerPath = state.packerPath;
    const std::filesystem::path file = SettingsPath(paths.ConfigDirectory());
    std::error_code error;
    const bool written = WriteSettings(file, settings, error);
    if (!written && ui) {
        ui->Message(std::string(kSettingsNotSaved) + runtime::Utf8ToGbk(file.string()) + std::string(kReason) +
                        runtime::ReasonOf(error),
                    runtime::Icon::Error);
    }
    std::error_code ec;
    std::filesystem::remove(Backup(paths, "vdb"), ec);
    std::filesystem::remove(Backup(paths, "vdt"), ec);
    return written;
}

}  // namespace qx::app
