#pragma once
// What download sites put around a book: their name and address, "本书由…
// 整理", "更多好书请访问…", rules of dashes, download and copyright notices,
// and the book's card (书名：, 作者：, 状态：, 更新时间：). At the top and
// the bottom of a book such lines are no part of it: text that is nothing
// else makes no chapter. The book's own introduction (内容简介) is text.

#include <string_view>

namespace qx::text {

// A line (GBK, without its line end) that a site puts around a book: an
// address, a site's notice, a rule of dashes or stars.
bool IsSiteFurniture(std::string_view gbkLine);
// A line of the book's card: 书名：, 作者：, 状态：, 字数：, 更新时间： and the
// like (not 内容简介, which is the book's own text).
bool IsBookCardLine(std::string_view gbkLine);

}  // namespace qx::text
