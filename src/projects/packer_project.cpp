/*
 * Builds the packer's .epj project from the template and writes it, then starts the packer on it.
 * WritePackerProject checks that the last output run left a start.htm and picks the e-book
 * directory. It fills the template through FillPackerProject and writes <title>.epj atomically
 * into the Output directory. The projectPath it returns is what StartPacker later takes.
 * StartPacker checks the project file and the packer before starting the packer detached; away
 * from Windows a missing packer ends in an information message instead of an offer to locate it.
 */
#include "projects/packer_project.h"

#include <system_error>

#include "projects/process.h"
#include "projects/project_text.h"
#include "runtime/files.h"

namespace qx::projects {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoOutput = "请先输出文件！！！";
constexpr std::string_view kWritten = "输出EPJ成功！";
constexpr std::string_view kWriteFailed = "输出EPJ失败！无法写入文件：\r\n";
constexpr std::string_view kNoProject = "EPJ文件不存在！\r\n请先输出EPJ！！！！";
constexpr std::string_view kPackerMissing = "找不到 eBook Pack Express 执行文件：\r\n";
constexpr std::string_view kStartFailed = "启动 eBook Pack Express 失败：\r\n";
constexpr std::string_view kUnavailable =
    "eBook Pack Express（EPExpress.exe）是 Windows 程序，本系统上没有可以启动的打包程序。\r\n"
    "EPJ工程文件已经写好，可以在 Windows 上用 eBook Pack Express 打开：\r\n";

// The project's XML has always kept ' as it is: a stored project stays
// byte for byte the same.
Text EscapeXml(std::string_view text) { return runtime::EscapeHtml(text, false); }

// The project is GBK; without saying so, an XML reader takes it for UTF-8
// and stops at the first Chinese character.
Text DeclareEncoding(Text text) {
    // Only a text that begins with an XML declaration is touched; a template without one comes
    // back unchanged.
    if (text.rfind("<?xml", 0) != 0) return text;
    const auto end = text.find("?>");
    if (end == Text::npos) return text;
    // Only the declaration itself is searched, so an "encoding" in the body does not count, and a
    // declaration that already names one is kept as it is.
    if (text.substr(0, end).find("encoding") != Text::npos) return text;
    // Blanks before "?>" are stepped over so the attribute follows the last one, and at > 5 keeps
    // it after "<?xml". Example: <?xml version="1.0" ?> becomes <?xml version="1.0" encoding =
    // "GBK" ?>.
    std::size_t at = end;
    while (at > 5 && text[at - 1] == ' ') --at;
    text.insert(at, " encoding = \"GBK\"");
    return text;
}

}  // namespace

Text FillPackerProject(std::string_view epjTemplate, const PackerFields& fields) {
    // The bracketed title serves both the title placeholder and the start of the output file name.
    const Text bracketed = BracketedTitle(fields.title);
    // The output file name is the bracketed title followed directly by the author label and the
    // author, with no blank between them.
    Text outputFile = bracketed;
    outputFile += "作者：";
    outputFile += fields.author;
    Text startPage = fields.ebookDirectory;
    // The platform's own separator is used, so the start page is written in the system's native
    // path form. The cast is needed because on Windows preferred_separator is a wide character.
    startPage += static_cast<char>(fs::path::preferred_separator);
    startPage += "start.htm";

    Text text(epjTemplate);
    text = runtime::Replace(text, "{书名}", EscapeXml(bracketed));
    text = runtime::Replace(text, "{作者}", EscapeXml(fields.author));
    text = runtime::Replace(text, "{版权}", EscapeXml(fields.rights));
    text = runtime::Replace(text, "{输出目录}", EscapeXml(fields.outputDirectory));
    text = runtime::Replace(text, "{输出文件}", EscapeXml(outputFile));
    text = runtime::Replace(text, "{目录}", EscapeXml(fields.ebookDirectory));
    text = runtime::Replace(text, "{首页}", EscapeXml(startPage));
    return DeclareEncoding(std::move(text));
}

PackerProjectResult WritePackerProject(const PackerProjectJob& job, runtime::Ui& ui) {
    PackerProjectResult result;
    result.ebookDirectory = job.recordedEbookDirectory;
    std::error_code ec;
    // The error_code overload makes an unreadable or missing path count as "no output" instead of
    // throwing.
    if (job.recordedEbookDirectory.empty() || !fs::is_regular_file(job.recordedEbookDirectory / "start.htm", ec)) {
        ui.Status(kNoOutput);
        return result;
    }
    // The output run names the directory after the title without its trailing blanks.
    const std::string_view name = runtime::TrimEnd(job.title);
    const fs::path named = job.outputDirectory / GbkToPath(name);
    // The directory named after the title wins only when the trimmed title is not empty and that
    // directory holds a start.htm. Otherwise the recorded directory set above stays.
    if (!name.empty() && fs::is_regular_file(named / "start.htm", ec)) result.ebookDirectory = named;

    PackerFields fields;
    fields.title = job.title;
    fields.author = job.author;
    fields.rights = job.rights;
    fields.outputDirectory = PathToGbk(job.outputDirectory);
    fields.ebookDirectory = PathToGbk(result.ebookDirectory);
    const Text project = FillPackerProject(job.epjTemplate, fields);

    // The project file takes the untrimmed title, while the directory test above uses the trimmed
    // one.
    Text fileName = job.title;
    fileName += ".epj";
    const fs::path path = job.outputDirectory / GbkToPath(fileName);
    // On a failed write, written stays false, but ebookDirectory is already filled for the caller.
    if (!runtime::WriteFileAtomically(path, project)) {
        Text message(kWriteFailed);
        message += PathToGbk(path);
        ui.Message(message, runtime::Icon::Error);
        return result;
    }
    result.written = true;
    result.projectPath = path;
    ui.Status(kWritten);
    return result;
}

PackerStart StartPacker(const fs::path& packerPath, const fs::path& projectPath, runtime::Ui& ui,
                        bool offerToLocate) {
    std::error_code ec;
    if (projectPath.empty() || !fs::is_regular_file(projectPath, ec)) {
        ui.Message(kNoProject, runtime::Icon::Error);
        return PackerStart::NoProject;
    }
    if (!IsExecutableFile(packerPath)) {
#ifdef _WIN32
        // No message is shown here: the caller is expected to offer PackerLocateDialog and call
        // again.
        if (offerToLocate) return PackerStart::Locate;
        Text message(kPackerMissing);
        message += PathToGbk(packerPath);
        ui.Message(message, runtime::Icon::Error);
        return PackerStart::Failed;
#else
        (void)offerToLocate;
        Text message(kUnavailable);
        message += PathToGbk(projectPath);
        ui.Message(message, runtime::Icon::Information);
        return PackerStart::Unavailable;
#endif
    }
    // The project path goes over as a single argument, and the packer is not waited for.
    if (!StartDetached(packerPath, {projectPath})) {
        Text message(kStartFailed);
        message += PathToGbk(packerPath);
        ui.Message(message, runtime::Icon::Error);
        return PackerStart::Failed;
    }
    return PackerStart::Started;
}

PackerDialogTexts PackerLocateDialog() {
    return {"请手动指定 eBook Pack Express 执行文件地址", "文档文件（*.exe）|*.exe", "EPExpress.exe"};
}

}  // namespace qx::projects
