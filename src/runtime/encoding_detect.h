#pragma once
// Guessing the encoding of a chosen book from its first bytes, so that the
// "文件" page can propose the right conversion and the status bar can say
// what the file is.

#include <string>
#include <string_view>

#include "runtime/encoding.h"

namespace qx::runtime {

// The script a text is written in, where it is not Chinese: such text is
// read as it is (through GB18030, which holds every character) and never
// simplified.
enum class Script { Chinese, Japanese, Korean, Western, Other };

struct EncodingGuess {
    SourceEncoding encoding = SourceEncoding::Gbk;  // what to read the file as
    // For SourceEncoding::Other: the ICU converter that reads it
    // ("Shift_JIS", "EUC-JP", "windows-949", "windows-1252", "UTF-32LE", …).
    std::string charset;
    bool byteOrderMark = false;
    // A byte-order mark that the text after it does not bear out (a UTF-8
    // mark before GBK text): these first bytes are no part of the book.
    std::size_t skipBytes = 0;
    // Most of its characters that differ between the two scripts are
    // traditional-only forms. Always true for BIG5; never for other scripts.
    bool traditional = false;
    bool asciiOnly = false;  // no character beyond ASCII (an empty sample too)
    Script script = Script::Chinese;
    // UTF-8 with a few ill-formed sequences (a damaged download): how many
    // the sample holds; each is read as U+FFFD.
    std::size_t damaged = 0;
    // For the status bar and messages: "UTF-8", "UTF-8 (BOM)", "UTF-16LE",
    // "UTF-16BE", "UTF-32LE", "UTF-32BE", "GBK", "GB18030" (GBK holding
    // four-byte sequences, read as GBK), "BIG5", "Shift_JIS", "EUC-JP",
    // "EUC-KR", "windows-1252" (and other single-byte sets) or "ASCII" (read
    // as GBK).
    std::string name;
};

// Guesses from `sample`, the first bytes of a file (8 MB at most are looked
// at; it may end in the middle of a character), in this order:
//  1. a byte-order mark (UTF-8, UTF-32, UTF-16) that the text after it bears
//     out; a mark that it does not is skipped and the rest guessed;
//  2. zero bytes mostly at odd offsets (UTF-16LE) or even offsets (UTF-16BE),
//     when reading the sample so finds more common Chinese characters than
//     reading it as GBK or BIG5, or when zeros are too many for any text
//     (ASCII in UTF-16); a stray NUL or two never makes a GBK file UTF-16;
//  3. UTF-8 (a sequence cut by the end of the sample allowed, and a few
//     ill-formed ones among many well-formed, as a damaged download has
//     them): ASCII when no byte is above 7F, else UTF-8 (a short sample that
//     reads better as GBK is GBK);
//  4. GBK or BIG5, whichever reading finds more of the most common Chinese
//     characters (in either script) for fewer undecodable bytes; where
//     neither reads as Chinese, the character-set detector of the system
//     names the encoding (Japanese, Korean, Western), and its reading must
//     bear it out.
// Japanese (kana) and Korean (hangul) in a Unicode encoding are named too.
// Deterministic, never throws, and takes a few milliseconds for a few MB.
EncodingGuess DetectEncoding(std::string_view sample);

}  // namespace qx::runtime
