// Compiled as GBK: the words here are GBK bytes, as the working text holds them.
#include "text/site_furniture.h"

#include <algorithm>
#include <string>

#include "runtime/gbk_text.h"

namespace qx::text {
namespace {

// Longer lines are the book's own sentences, whatever words they hold.
constexpr std::size_t kLongestFurniture = 120;  // bytes

std::string Lower(std::string_view line) {
    std::string out(line);
    for (std::size_t at = 0; at < out.size(); at += runtime::CharLengthAt(out, at)) {
        if (out[at] >= 'A' && out[at] <= 'Z') out[at] = static_cast<char>(out[at] + 32);
    }
    return out;
}

bool HasAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return runtime::Find(text, w) > 0; });
}

// A rule: five or more of one sign (-=*_~—━…·), with at most a few words
// inside ("------章节内容开始-------", "-----------可爱的分割线-------------").
bool IsRule(std::string_view line) {
    std::size_t signs = 0, other = 0;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t n = runtime::CharLengthAt(line, at);
        const std::string_view c = line.substr(at, n);
        const bool sign = (n == 1 && std::string_view("-=*_~#+.").find(c[0]) != std::string_view::npos) ||
                          c == "—" || c == "━" || c == "─" || c == "…" || c == "※" || c == "☆" ||
                          c == "★" || c == "＝" || c == "－" || c == "＊";
        (sign ? signs : other) += 1;
        at += n;
    }
    return signs >= 5 && other <= 8;
}

}  // namespace

bool IsSiteFurniture(std::string_view gbkLine) {
    const std::string_view line = runtime::Trim(gbkLine);
    if (line.empty() || line.size() > kLongestFurniture * 2) return false;
    if (IsRule(line)) return true;
    if (line.size() > kLongestFurniture && !HasAny(line, {"http", "www."})) return false;
    const std::string lower = Lower(line);
    // A site's address.
    if (HasAny(lower, {"http://", "https://", "www.", ".com", ".net", ".org", ".cc", ".la", ".info", ".cn/",
                       "ｗｗｗ", "．ｃｏｍ"})) {
        return true;
    }
    // A site's notice: what it offers, where to find more, whose the text is.
    return HasAny(lower, {"本书由", "本文由", "整理制作", "整理收藏", "更多好书", "更多精彩", "更多好文", "更多小说",
                          "请访问", "请记住本站", "请收藏本站", "免费下载", "txt下载", "txt小说", "电子书下载",
                          "下载地址", "手机阅读", "网址：", "最快更新", "更新最快", "最新章节请", "仅供交流", "仅供读者", "仅供学习", "请勿用于商业",
                          "不得用作商业", "内容版权归", "版权归原作者", "版权归作者", "请支持正版", "请购买正版",
                          "章节内容开始", "内容开始", "书友上传", "网友上传", "小说下载", "小说论坛"});
}

bool IsBookCardLine(std::string_view gbkLine) {
    std::string_view line = runtime::Trim(gbkLine);
    // 【作者】x, 作者：x, 作者:x, 作 者：x
    std::string key;
    for (std::size_t at = 0; at < line.size() && key.size() < 16;) {
        const std::size_t n = runtime::CharLengthAt(line, at);
        const std::string_view c = line.substr(at, n);
        at += n;
        if (c == " " || c == "　" || c == "【" || c == "[") continue;
        if (c == "：" || c == ":" || c == "】" || c == "]") break;
        key += c;
    }
    for (const std::string_view k : {"书名", "作者", "作品", "类别", "类型", "分类", "状态", "字数", "总字数", "更新时间",
                                     "最后更新", "最新章节", "更新章节", "打包时间", "上传时间", "标签", "出版社", "连载状态",
                                     "主角", "书号", "来源", "出处", "作者名", "作品名称"}) {
        if (key == k) return true;
    }
    return false;
}

}  // namespace qx::text
