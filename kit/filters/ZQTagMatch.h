#pragma once
// Tags and autolinks after "<", as the inline parser reads them: the
// paragraph scan reads raw HTML and autolinks with these, and the writer of
// rich text escapes a plain "<" that they would read as one. Stateless: the
// caller gives the characters and how far they may be read.

#include <QString>
#include <functional>

namespace ZQTagMatch {

// The first character c at or after from, before the end the caller reads
// to, or -1. A scan that asks again and again may answer from an index.
using NextCharacter = std::function<qsizetype(char16_t c, qsizetype from)>;

// What follows "<" when it reads as a tag or an autolink.
enum class Kind { RawHtml, Autolink, MailAutolink };

// White space inside a tag.
bool isTagBlank(char16_t c);

// The end of a tag name that starts at i, or -1.
qsizetype tagNameEnd(const char16_t* u, qsizetype i, qsizetype end);
// The end (after its ">") of an open tag whose name starts at i, or -1.
qsizetype openTagEnd(const char16_t* u, qsizetype i, qsizetype end, const NextCharacter& next);
// The end of a close tag whose "/" is at i, or -1.
qsizetype closeTagEnd(const char16_t* u, qsizetype i, qsizetype end);
// The length of an address autolink whose address starts at i, its ">"
// included, or -1.
qsizetype mailAutolinkLength(const QString& text, qsizetype i, qsizetype end);
// The end of the open tag or autolink that begins after "<" at i - 1, or -1;
// kind tells which it is. An autolink's target is text[i, end - 1) (with
// "mailto:" before an address).
qsizetype tagOrAutolinkEnd(const QString& text, qsizetype i, qsizetype end, const NextCharacter& next, Kind& kind);

} // namespace ZQTagMatch
