#pragma once
// Title and author proposed from the input file's name and from the first
// lines of the book's text.

#include <string>
#include <string_view>

#include "runtime/gbk_text.h"

namespace qx::text {

struct BookInfo {
    runtime::Text title;   // empty = unknown
    runtime::Text author;  // empty = unknown
};

// The file name without directory and extension: the text between the last
// path separator and the last dot; empty when the name has no dot.
std::string StemOf(std::string_view path);
// The directory part of a path, without the final separator.
std::string DirectoryOf(std::string_view path);

// Splits a GBK stem into title and author: at the first "作者：" marker;
// otherwise at the last half-width space when it comes after the last "》";
// otherwise just after the last "》" when at least three bytes precede it.
BookInfo ProposeBookInfo(std::string_view gbkStem);

// Reads a GBK stem the way novels are named where they are downloaded:
// "书名-作者", "书名_作者", "书名 作者", "书名(作者)", "书名（作者）",
// "书名【作者】", "[作者]书名", "【作者】书名", "书名 作者：某", "《书名》作者".
// Web addresses, site names, download words (全本, 精校版, 完结, TXT下载,
// 最新章节...) and chapter ranges are left out of both fields, and so are
// brackets that hold only these, genre tags or editions. A part that is no
// likely author is never taken for one: a site or download word is left out,
// a volume mark (上, 第七部, 2) or anything else stays with the title. A title
// written in 《》 keeps the marks, as ProposeBookInfo keeps them. Either field
// may come back empty.
BookInfo ProposeFromRealName(std::string_view gbkStem);

// Reads the first lines of a book's text (GBK, lines ended by LF or CR LF):
// among the first 40 lines that are not blank, "书名：X", "【书名】X",
// "《X》" (alone, or followed by a download word or an author), "作者：Y",
// "作 者:Y", "【作者】Y". The title comes without its 《》 marks. Lines that
// read as sentences, and values that are empty or longer than 30 characters,
// are passed over. Either field may come back empty.
BookInfo ProposeFromTextHead(std::string_view gbkHead);

// Where a proposed field came from; Fallback is what FillMissing puts in.
enum class InfoSource { None, FileName, RealName, TextHead, Fallback };

struct BookProposal {
    BookInfo info;
    InfoSource titleFrom = InfoSource::None;
    InfoSource authorFrom = InfoSource::None;
};

// The file-name rules of ProposeBookInfo first; where they leave a field
// empty, ProposeFromRealName; then ProposeFromTextHead. Fields still empty
// stay empty. When the file-name rules put something in the author's place
// that is plainly no author (download words, a site or web address, a chapter
// range, a volume mark, an edition: "遮天 txt全集下载", "凡人修仙传
// (1-2446章)"), they split the name in the wrong place, and neither of their
// fields is taken.
BookProposal ProposeTitleAndAuthor(std::string_view gbkStem, std::string_view gbkHead);

// Fills what the proposal left empty: the title with the trimmed stem (control
// characters as blanks; it stays empty for a blank stem) and the author with
// "佚名", both marked Fallback.
void FillMissing(BookProposal& proposal, std::string_view gbkStem);

}  // namespace qx::text
