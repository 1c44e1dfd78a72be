// Compiled as GBK: the section, keys and values are the file's GBK texts.
#include "app/settings.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // the template bodies are compiled here, in one place
#include <SimpleIni.h>

#include <algorithm>
#include <string>

#include "runtime/encoding.h"
#include "runtime/files.h"

namespace qx::app {
namespace {

// Every key is read and written under this one section, so a file whose keys sit under another
// section reads as unset and every setting takes its default.
constexpr const char* kSection = "基本设置";
constexpr const char* kOutputDirectory = "输出目录";
constexpr const char* kInputDirectory = "输入目录";
constexpr const char* kInstantPreview = "即时预览";
constexpr const char* kAutoOpen = "自动开启输出目录";
constexpr const char* kAutoSave = "自动保存参数修改内容";
constexpr const char* kLayoutMode = "排版模式";
constexpr const char* kTemplates = "模板";
constexpr const char* kPackerPath = "EPE文件地址";
constexpr const char* kEpubContents = "EPUB目录页";
constexpr const char* kWindowWidth = "窗口宽度";
constexpr const char* kWindowHeight = "窗口高度";
constexpr const char* kWindowMaximized = "窗口最大化";
constexpr const char* kTrue = "真";
constexpr const char* kFalse = "假";
constexpr const char* kSeparateLines = "卷章分行";
constexpr const char* kOneLine = "卷章一行";
// Headings mode is new; any value but 卷章分行 reads as one-line mode, as before.
constexpr const char* kHeadings = "按标题分章";
constexpr const char* kDefaultTemplate = "默认";
constexpr const char* kDefaultPacker = "C:\\Program Files\\eBook Pack Express\\EPExpress.exe";
constexpr const char* kMyEbooks = "My eBooks";

// Keys are compared byte for byte: GBK trail bytes include ASCII letters, so
// folding case could make two different keys equal.
using Ini = CSimpleIniCaseA;

// Both reading and rewriting configure the object this same way before loading, so a file is
// parsed alike on either path.
void Configure(Ini& ini) {
    // Without Unicode conversion, values stay raw bytes: GBK passes through untouched, and only
    // Path and WriteSettings convert paths between GBK and UTF-8.
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false);  // "key=value", as Windows writes profile files
}

// A missing or unreadable file leaves the object empty, so a following write produces a file
// holding only the keys it sets.
void Load(Ini& ini, const std::filesystem::path& file) {
    Configure(ini);
    if (auto bytes = runtime::ReadWholeFile(file)) ini.LoadData(bytes->data(), bytes->size());
}

// A present key, even an empty one, is converted from GBK; an absent key returns `fallback` as
// given, so callers must pass it already in UTF-8.
std::string Path(const Ini& ini, const char* key, const std::string& fallback) {
    const char* value = ini.GetValue(kSection, key, nullptr);
    return value ? runtime::GbkToUtf8(value) : fallback;
}

// A missing key counts as true, so a new file turns these options on; any value other than kTrue,
// garbage included, reads as false.
bool Flag(const Ini& ini, const char* key) {
    return std::string_view(ini.GetValue(kSection, key, kTrue)) == kTrue;
}

}  // namespace

// An unreadable file is read as empty text, giving every setting its default.
Settings ReadSettings(const std::filesystem::path& iniFile, const std::filesystem::path& documentsDirectory) {
    const auto bytes = runtime::ReadWholeFile(iniFile);
    return ReadSettingsText(bytes ? std::string_view(*bytes) : std::string_view(), documentsDirectory);
}

Settings ReadSettingsText(std::string_view iniBytes, const std::filesystem::path& documentsDirectory) {
    Ini ini;
    Configure(ini);
    if (!iniBytes.empty()) ini.LoadData(iniBytes.data(), iniBytes.size());
    Settings s;
    // A slash is added unless already there, so "/home/u/Documents" gives "/home/u/Documents/My
    // eBooks"; an empty directory gives the relative "My eBooks".
    std::string documents = documentsDirectory.string();
    if (!documents.empty() && documents.back() != '/') documents += '/';
    s.outputDirectory = Path(ini, kOutputDirectory, documents + kMyEbooks);
    // The input directory falls back to the output directory just resolved, so the output
    // directory must be read first.
    s.inputDirectory = Path(ini, kInputDirectory, s.outputDirectory);
    s.instantPreview = Flag(ini, kInstantPreview);
    s.autoOpenOutput = Flag(ini, kAutoOpen);
    s.autoSaveParameters = Flag(ini, kAutoSave);
    // A missing key means separate-lines mode; the match is exact bytes, so any other text,
    // including the one-line value, falls to one-line mode.
    const std::string_view mode = ini.GetValue(kSection, kLayoutMode, kSeparateLines);
    s.layoutMode = mode == kSeparateLines ? text::LayoutMode::SeparateLines
                   : mode == kHeadings    ? text::LayoutMode::Headings
                                          : text::LayoutMode::OneLine;
    s.templates = ini.GetValue(kSection, kTemplates, kDefaultTemplate);
    s.packerPath = Path(ini, kPackerPath, runtime::GbkToUtf8(kDefaultPacker));
    s.epubContents = std::string_view(ini.GetValue(kSection, kEpubContents, kFalse)) == kTrue;  // new: off unless set
    // A size that is no number, or not positive, is none.
    const auto size = [&](const char* key) {
        // GetLongValue gives 0 for a missing or non-numeric value; the clamp maps -5 to 0 and
        // 100000 to 65536.
        return static_cast<int>(std::clamp<long>(ini.GetLongValue(kSection, key, 0), 0, 1 << 16));
    };
    s.windowWidth = size(kWindowWidth);
    s.windowHeight = size(kWindowHeight);
    // If either dimension is missing, both are dropped, so a half-given size is never used.
    if (s.windowWidth == 0 || s.windowHeight == 0) s.windowWidth = s.windowHeight = 0;
    s.windowMaximized = std::string_view(ini.GetValue(kSection, kWindowMaximized, kFalse)) == kTrue;
    return s;
}

bool WriteSettings(const std::filesystem::path& iniFile, const Settings& s) {
    std::error_code error;
    return WriteSettings(iniFile, s, error);
}

bool WriteSettings(const std::filesystem::path& iniFile, const Settings& s, std::error_code& error) {
    Ini ini;
    // Loading the existing file first keeps any keys and sections this function does not set.
    Load(ini, iniFile);
    auto set = [&](const char* key, const std::string& gbk) { ini.SetValue(kSection, key, gbk.c_str()); };
    set(kInputDirectory, runtime::Utf8ToGbk(s.inputDirectory));
    set(kOutputDirectory, runtime::Utf8ToGbk(s.outputDirectory));
    set(kInstantPreview, s.instantPreview ? kTrue : kFalse);
    set(kAutoOpen, s.autoOpenOutput ? kTrue : kFalse);
    set(kAutoSave, s.autoSaveParameters ? kTrue : kFalse);
    set(kLayoutMode, s.layoutMode == text::LayoutMode::SeparateLines ? kSeparateLines
                     : s.layoutMode == text::LayoutMode::Headings    ? kHeadings
                                                                     : kOneLine);
    set(kTemplates, s.templates);
    set(kPackerPath, runtime::Utf8ToGbk(s.packerPath));
    set(kEpubContents, s.epubContents ? kTrue : kFalse);
    // Without a usable size the window keys are not set, so whatever the loaded file held for them
    // is written back unchanged.
    if (s.windowWidth > 0 && s.windowHeight > 0) {
        set(kWindowWidth, std::to_string(s.windowWidth));
        set(kWindowHeight, std::to_string(s.windowHeight));
        set(kWindowMaximized, s.windowMaximized ? kTrue : kFalse);
    }
    // The whole file text is built in memory before anything is written, and a failed Save reports
    // a not_enough_memory error without calling WriteFileAtomically.
    std::string out;
    if (ini.Save(out) < 0) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
    return runtime::WriteFileAtomically(iniFile, out, error);
}

// An empty list gives the default template's name; {"a", "b"} gives "a|b".
runtime::Text JoinTemplateNames(const std::vector<runtime::Text>& names) {
    if (names.empty()) return kDefaultTemplate;
    runtime::Text joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) joined += '|';
        joined += names[i];
    }
    return joined;
}

}  // namespace qx::app
