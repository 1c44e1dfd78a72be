// Texts here are compiled as GBK, like the program's own.
#include "text/book_info.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::text {
namespace {

struct NameCase {
    const char* stem;
    const char* title;
    const char* author;
};

TEST(BookInfo, TitleAndAuthorFromTheFileName) {
    const NameCase cases[] = {
        {"某书作者：某人", "某书", "某人"},
        {"某书 作者： 某人", "某书", "某人"},
        {"《某书》某人", "《某书》", "某人"},
        {"某书 某人", "某书", "某人"},
        {"某书 某人 续集", "某书 某人", "续集"},
        {"《某书》 某人", "《某书》", "某人"},
        {"《某 书》某人", "《某 书》", "某人"},
        {"某书", "", ""},
        // The marker wins over spaces and brackets.
        {"《某书》 外传作者：某人", "《某书》 外传", "某人"},
        // 》 at byte 3: too close to the start for the bracket rule.
        {"《》某人", "", ""},
        // Leading and trailing spaces never reach the fields; the split is at
        // the last of several spaces.
        {"  某书   某人  ", "某书", "某人"},
        {"　某书 某人　", "某书", "某人"},
        {"《某书》", "《某书》", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const BookInfo info = ProposeBookInfo(c.stem);
        EXPECT_EQ(info.title, c.title) << "stem " << c.stem;
        EXPECT_EQ(info.author, c.author) << "stem " << c.stem;
    }
}

TEST(BookInfo, TitleAndAuthorFromRealDownloadNames) {
    const NameCase cases[] = {
        // A title alone.
        {"边城", "边城", ""},
        // Title and author, each way downloads join them.
        {"斗破苍穹-天蚕土豆", "斗破苍穹", "天蚕土豆"},
        {"凡人修仙传_忘语", "凡人修仙传", "忘语"},
        {"诛仙 萧鼎", "诛仙", "萧鼎"},
        {"鬼吹灯之精绝古城——天下霸唱", "鬼吹灯之精绝古城", "天下霸唱"},
        {"遮天(辰东)", "遮天", "辰东"},
        {"雪中悍刀行（烽火戏诸侯）", "雪中悍刀行", "烽火戏诸侯"},
        {"庆余年【猫腻】", "庆余年", "猫腻"},
        {"[猫腻]将夜", "将夜", "猫腻"},
        {"【南派三叔】盗墓笔记", "盗墓笔记", "南派三叔"},
        {"琅琊榜 作者：海宴", "琅琊榜", "海宴"},
        {"择天记作者:猫腻", "择天记", "猫腻"},
        {"三体 刘慈欣 著", "三体", "刘慈欣"},
        {"老人与海 [美]海明威", "老人与海", "海明威"},
        {"《围城》钱钟书", "《围城》", "钱钟书"},
        {"[天蚕土豆]《斗破苍穹》", "《斗破苍穹》", "天蚕土豆"},
        {"无限恐怖_zhttty", "无限恐怖", "zhttty"},
        // Sites, download words and tags go; the author stays.
        {"雪中悍刀行-烽火戏诸侯-精校版", "雪中悍刀行", "烽火戏诸侯"},
        {"将夜(猫腻)(www.qisuu.com)", "将夜", "猫腻"},
        {"牧神记 宅猪 最新章节 无弹窗", "牧神记", "宅猪"},
        {"赘婿 愤怒的香蕉 (全本+番外)", "赘婿", "愤怒的香蕉"},
        {"诡秘之主-乌贼_八零电子书", "诡秘之主", "乌贼"},
        {"大奉打更人_卖报小郎君_TXT下载", "大奉打更人", "卖报小郎君"},
        {"斗罗大陆 唐家三少 (1-336章)", "斗罗大陆", "唐家三少"},
        {"围城 钱钟书 (修订版)", "围城", "钱钟书"},
        {"【笔趣阁 www.biquge.com】斗破苍穹-天蚕土豆", "斗破苍穹", "天蚕土豆"},
        // Near misses: what follows the title is no author.
        {"斗破苍穹_www.qisuu.com", "斗破苍穹", ""},
        {"活着(ｗｗｗ．ｔｘｔ８０．ｎｅｔ)", "活着", ""},
        {"三体全集", "三体", ""},
        {"凡人修仙传(1-2446章)", "凡人修仙传", ""},
        {"遮天 txt全集下载", "遮天", ""},
        {"平凡的世界全本精校版", "平凡的世界", ""},
        {"鬼吹灯 TXT下载", "鬼吹灯", ""},
        {"诡秘之主【完结】", "诡秘之主", ""},
        {"红楼梦（校对版全本）", "红楼梦", ""},
        {"赘婿_八零电子书", "赘婿", ""},
        {"牧神记[txt小说天堂]", "牧神记", ""},
        {"【玄幻】斗破苍穹", "斗破苍穹", ""},
        {"平凡的世界(全三册)", "平凡的世界", ""},
        {"《斗破苍穹》全集", "《斗破苍穹》", ""},
        {"红楼梦(插图版)", "红楼梦", ""},
        // Volume marks stay with the title; after an author they go back to it.
        {"三国演义(上)", "三国演义(上)", ""},
        {"西游记-上", "西游记-上", ""},
        {"诛仙-1", "诛仙-1", ""},
        {"明朝那些事儿 第七部", "明朝那些事儿 第七部", ""},
        {"剑来-烽火戏诸侯-番外", "剑来-番外", "烽火戏诸侯"},
        {"某书 某人 续集", "某书 续集", "某人"},
        // A Latin title is not split at its own hyphen.
        {"X-Men", "X-Men", ""},
        // Nothing of a book in the name.
        {"全本", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const BookInfo info = ProposeFromRealName(c.stem);
        EXPECT_EQ(info.title, c.title) << "stem " << c.stem;
        EXPECT_EQ(info.author, c.author) << "stem " << c.stem;
    }
}

// Bytes that a byte-wise search would take for separators, brackets or digits
// lie inside characters: 羅 is C1 5F ("_"), 遊 is DF 5B ("["), and a
// four-byte sequence holds digits.
TEST(BookInfo, RealNamesAreReadByWholeCharacters) {
    const std::string rare = "\x95\x32\x82\x36";  // a four-byte character
    const NameCase cases[] = {
        {"包羅萬象", "包羅萬象", ""},
        {"羅生門_芥川龍之介", "羅生門", "芥川龍之介"},
        {"雲遊記", "雲遊記", ""},
        {"雲遊記[天下霸唱]", "雲遊記", "天下霸唱"},
    };
    for (const auto& c : cases) {
        const BookInfo info = ProposeFromRealName(c.stem);
        EXPECT_EQ(info.title, c.title) << "stem " << c.stem;
        EXPECT_EQ(info.author, c.author) << "stem " << c.stem;
    }
    EXPECT_EQ(ProposeFromRealName("边城-沈" + rare).author, "沈" + rare);
    EXPECT_EQ(ProposeFromRealName("边城(" + rare + rare + ")").author, rare + rare);
    // A name cut in the middle of a character keeps its bytes in the title.
    EXPECT_EQ(ProposeFromRealName("边城\xB3").title, "边城\xB3");
}

struct HeadCase {
    const char* head;
    const char* title;
    const char* author;
};

TEST(BookInfo, TitleAndAuthorFromTheTextHead) {
    const HeadCase cases[] = {
        {"《斗破苍穹》\r\n作者：天蚕土豆\r\n\r\n第一章 陨落的天才\r\n", "斗破苍穹", "天蚕土豆"},
        {"书名：凡人修仙传\n作者:忘语\n", "凡人修仙传", "忘语"},
        {"小说名：大奉打更人\n作 者 ： 卖报小郎君\n", "大奉打更人", "卖报小郎君"},
        {"　　【书名】将夜\n　　【作者】猫腻\n", "将夜", "猫腻"},
        {"[书名]庆余年\n[作者]猫腻\n", "庆余年", "猫腻"},
        {"《诛仙》作者：萧鼎\n", "诛仙", "萧鼎"},
        {"  《遮天》 作者：辰东\n", "遮天", "辰东"},
        {"《剑来》全集 作者：烽火戏诸侯\n", "剑来", "烽火戏诸侯"},
        {"《我真没想当救世主啊！》\n", "我真没想当救世主啊！", ""},
        {"《斗破苍穹》 天蚕土豆 著\n", "斗破苍穹", "天蚕土豆"},
        {"书名：雪中悍刀行 作者：烽火戏诸侯 字数：4560000\n", "雪中悍刀行", "烽火戏诸侯"},
        {"书名：《琅琊榜》\n作者：海宴（www.qisuu.com）\n", "琅琊榜", "海宴"},
        // Site lines and rules before the book's own lines.
        {"本书来自www.qisuu.com免费下载\n更多精校小说尽在奇书网\n==========\n《三体》全集\n作 者：刘慈欣\n",
         "三体", "刘慈欣"},
        {"★《择天记》★\n-------- 作者：猫腻 --------\n", "择天记", "猫腻"},
        {"作者：天蚕土豆 更新时间：2012-01-01\n正文\n", "", "天蚕土豆"},
        {"《边城》\n\n　　由永顺下行的小河，名叫酉水。\n", "边城", ""},
        // Sentences that quote a book or name its author.
        {"《红楼梦》是一部伟大的小说。\n书中的作者：曹雪芹，一生困顿。\n", "", ""},
        {"作者：这本书写得很慢，请大家多多包涵。\n", "", ""},
        // An empty value is passed over for a later line.
        {"书名：\n书名：活着\n", "活着", ""},
        // Too long for a title.
        {"书名：一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一\n", "", ""},
        // A head cut inside a character.
        {"作者：余华\n《活\xBB", "", "余华"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const BookInfo info = ProposeFromTextHead(c.head);
        EXPECT_EQ(info.title, c.title) << "head " << c.head;
        EXPECT_EQ(info.author, c.author) << "head " << c.head;
    }
}

TEST(BookInfo, TextHeadLooksAtTheFirstFortyLinesThatAreNotBlank) {
    std::string blankFirst(100, '\n');
    blankFirst += "书名：活着\n";
    EXPECT_EQ(ProposeFromTextHead(blankFirst).title, "活着");

    std::string proseFirst;
    for (int i = 0; i < 40; ++i) proseFirst += "　　正文。\r\n";
    EXPECT_EQ(ProposeFromTextHead(proseFirst + "书名：活着\r\n").title, "");
    // The same label on a line of a paragraph's length is text, not a label.
    EXPECT_EQ(ProposeFromTextHead("书名：活着" + std::string(300, 'x') + "\n").title, "");
}

TEST(BookInfo, CombinedProposalTakesEachFieldFromTheFirstSourceThatHasIt) {
    struct Case {
        const char* stem;
        const char* head;
        const char* title;
        InfoSource titleFrom;
        const char* author;
        InfoSource authorFrom;
    };
    using S = InfoSource;
    const Case cases[] = {
        // The established rules win over the text.
        {"斗破苍穹 天蚕土豆", "书名：别的书\n作者：别人\n", "斗破苍穹", S::FileName, "天蚕土豆", S::FileName},
        {"《围城》钱钟书", "", "《围城》", S::FileName, "钱钟书", S::FileName},
        // They leave the author empty: the text has it.
        {"《围城》", "作者：钱钟书\n", "《围城》", S::FileName, "钱钟书", S::TextHead},
        // They give nothing: the download name, then the text.
        {"边城", "《边城》\n作者：沈从文\n", "边城", S::RealName, "沈从文", S::TextHead},
        {"将夜(猫腻)", "作者：别人\n", "将夜", S::RealName, "猫腻", S::RealName},
        // The rules' split put download words in the author's place.
        {"遮天 txt全集下载", "作者：辰东\n", "遮天", S::RealName, "辰东", S::TextHead},
        {"斗破苍穹(天蚕土豆) 精校", "", "斗破苍穹", S::RealName, "天蚕土豆", S::RealName},
        {"凡人修仙传 (1-2446章)", "", "凡人修仙传", S::RealName, "", S::None},
        {"某书 某人 续集", "", "某书 续集", S::RealName, "某人", S::RealName},
        {"【笔趣阁 www.biquge.com】斗破苍穹", "", "斗破苍穹", S::RealName, "", S::None},
        // A name of download words only: the text names the book.
        {"txt全集下载", "书名：活着\n作者：余华\n", "活着", S::TextHead, "余华", S::TextHead},
        {"", "", "", S::None, "", S::None},
    };
    for (const auto& c : cases) {
        const BookProposal p = ProposeTitleAndAuthor(c.stem, c.head);
        EXPECT_EQ(p.info.title, c.title) << "stem " << c.stem;
        EXPECT_EQ(p.titleFrom, c.titleFrom) << "stem " << c.stem;
        EXPECT_EQ(p.info.author, c.author) << "stem " << c.stem;
        EXPECT_EQ(p.authorFrom, c.authorFrom) << "stem " << c.stem;
    }
}

TEST(BookInfo, FallbackFillsOnlyWhatIsMissing) {
    BookProposal p = ProposeTitleAndAuthor("\t某书\n", "");
    FillMissing(p, "\t某书\n");
    EXPECT_EQ(p.info.title, "某书");
    EXPECT_EQ(p.titleFrom, InfoSource::RealName);
    EXPECT_EQ(p.info.author, "佚名");
    EXPECT_EQ(p.authorFrom, InfoSource::Fallback);

    BookProposal empty;
    FillMissing(empty, "  ");
    EXPECT_EQ(empty.info.title, "");
    EXPECT_EQ(empty.titleFrom, InfoSource::None);
    EXPECT_EQ(empty.authorFrom, InfoSource::Fallback);

    BookProposal named;
    named.info.title = "活着";
    FillMissing(named, "x\x01y");
    EXPECT_EQ(named.info.title, "活着");
    BookProposal control;
    FillMissing(control, "x\x01y");
    EXPECT_EQ(control.info.title, "x y");
    EXPECT_EQ(control.titleFrom, InfoSource::Fallback);
}

TEST(BookInfo, StemAndDirectoryOfAPath) {
    EXPECT_EQ(StemOf("/books/三国演义 罗贯中.txt"), "三国演义 罗贯中");
    EXPECT_EQ(StemOf("/books/a.b.txt"), "a.b");
    EXPECT_EQ(StemOf("/books.d/readme"), "");  // the dot is in the directory
    EXPECT_EQ(StemOf("C:\\books\\x.txt"), "x");
    EXPECT_EQ(StemOf("x.txt"), "x");
    EXPECT_EQ(DirectoryOf("/books/x.txt"), "/books");
    EXPECT_EQ(DirectoryOf("/x.txt"), "/");
    EXPECT_EQ(DirectoryOf("C:\\x.txt"), "C:");
    EXPECT_EQ(DirectoryOf("x.txt"), "");
}

}  // namespace
}  // namespace qx::text
