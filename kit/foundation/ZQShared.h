#pragma once
// Character-level string operations of the markup engine: trimming and blank
// tests, leading/trailing runs, line walks, HTML and backslash escapes, tab
// expansion and path comparisons. Positions are UTF-16 units.
//
// Whitespace is the platform's set (Zs + TAB); "newline" the platform's
// newline set; lines follow the string's line model (plat::lineRangeForRange).
// Operations that take a range throw plat::RangeError when it lies outside
// the string, unless they document another answer.

#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/StringLines.h"

#include <QString>
#include <functional>
#include <vector>

namespace ZQShared {

using LineBlock = std::function<void(plat::Range line, bool* stop)>;

// The 32 printable ASCII characters that are neither letters, digits nor space.
const plat::CharacterSet& asciiPunctuation();
// Asked of nearly every character the escape and delimiter passes read:
// inline, one bit of a mask, with no table set up behind a guard.
inline bool isAsciiPunctuation(QChar c)
{
    // Bits 0x21-0x2F, 0x3A-0x40 (low word), 0x5B-0x60, 0x7B-0x7E (high word).
    constexpr quint64 low = 0xFC00FFFE00000000ULL;
    constexpr quint64 high = 0x78000001F8000001ULL;
    const char16_t u = c.unicode();
    return u < 128 && (((u < 64 ? low : high) >> (u & 63)) & 1) != 0;
}

// --- Immutable operations ---------------------------------------------------

// Both absent (null), or equal strings; an absent string equals no present one.
bool stringIsEqualString(const QString& a, const QString& to);

void print(const QString& s);
void printInRange(const QString& s, plat::Range range);

bool isNotBlank(QStringView s);
bool isNotSpace(const QString& s);
bool isEndByLineSeparator(const QString& s, plat::Range range);
// Tests the last character only.
bool hasNewline(const QString& s);
// Whether the text's last character ends a line of markup: a line feed or
// carriage return (a form feed, vertical tab or other line end is text there).
inline bool endsMarkupLine(const QString& s)
{
    return !s.isEmpty() && (s.back() == u'\n' || s.back() == u'\r');
}

QString stringWithCharacter(QChar c, qsizetype fillTolength);
bool containOnlyCharactersInSet(const QString& s, const plat::CharacterSet& set, plat::Range range);
QString stringByReplacingCharacters(const QString& s, const plat::CharacterSet& set, const QString& withString);
qsizetype countOfCharaceter(const QString& s, QChar c, plat::Range range);
bool containCharacter(const QString& s, QChar c, plat::Range range);

QString trim(const QString& s);
QString stringByTrimmingLeadingCharactersInSet(const QString& s, const plat::CharacterSet& set);
QString stringByTrimmingTrailingCharactersInSet(const QString& s, const plat::CharacterSet& set);
QString stringByRemoveCharactersInSet(const QString& s, const plat::CharacterSet& set);

bool hasDigit(const QString& s);
bool isAllDigits(const QString& s);

// The leading/trailing run lengths answer 0 for an empty range or one that
// ends beyond the string, and never exceed the range.
qsizetype lengthByLeadingCharacter(const QString& s, QChar c, plat::Range range);
// A space or a tab: all that indents markup (a no-break space is text).
// Asked per character: inline, without a set.
inline bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}
// What a blank line holds: spaces, tabs and line ends. A no-break space, a
// vertical tab or a form feed is text there. Asked of every line: inline.
inline bool isLineBlank(QChar c)
{
    return isSpaceOrTab(c) || plat::isLineTerminator(c);
}
// The same characters as a set, for what asks a set.
const plat::CharacterSet& lineBlankCharacters();
// The line terminators a line ends with (empty for none).
inline QStringView lineBreakOf(QStringView line)
{
    qsizetype start = line.size();
    while (start > 0 && plat::isLineTerminator(line.at(start - 1)))
        --start;
    return line.mid(start);
}
// The spaces and tabs a line begins with.
inline qsizetype lengthOfLeadingSpacesAndTabs(QStringView s)
{
    qsizetype n = 0;
    while (n < s.size() && isSpaceOrTab(s[n]))
        ++n;
    return n;
}
qsizetype lengthByLeadingCharactersInSet(const QString& s, const plat::CharacterSet& set, plat::Range range);
qsizetype lengthByLeadingCharactersInSet(const QString& s, const plat::CharacterSet& set);
qsizetype lengthByTrailingCharactersInSet(const QString& s, const plat::CharacterSet& set, plat::Range range);
qsizetype lengthByTrailingCharactersInSet(const QString& s, const plat::CharacterSet& set);
// The range left after trimming; (range.location, 0) when nothing is left.
plat::Range rangeOfTrimCharactersInSet(const QString& s, const plat::CharacterSet& set, plat::Range range);

bool isImage(const QString& fileExtension);
// The "0x..." object address in a description, else the string itself.
QString getObjectId(const QString& s);
QString escapeForRTF(const QString& s);

bool isSameDirectory(const QString& s, const QString& otherPath);
// s is otherPath or one of its ancestor folders, compared by path components.
bool isParentPath(const QString& s, const QString& otherPath);
QString subpath(const QString& s, const QString& rootPath);

// Line walks; each step moves by the whole line's length (see the .cpp).
void enumerateLinesRangeUsingBlock(const QString& s, const LineBlock& block, plat::Range range);
// The line that holds p (plat::lineRangeForRange); scanned forward only when p
// starts a line, as it does at every step of a walk.
plat::Range lineAt(const QString& s, qsizetype p);
// The walk of enumerateLinesRangeUsingBlock with the visitor inlined: a page's
// parse visits every line, and a std::function call per line showed up there.
template <class Visit>
void forEachLine(const QString& s, plat::Range range, Visit&& visit)
{
    if (range.isEmpty() || s.isEmpty())
        return;
    qsizetype p = range.location;
    for (;;) {
        const plat::Range line = lineAt(s, p);
        bool stop = false;
        visit(line, &stop);
        const qsizetype step = line.length > 0 ? line.length : 1;
        if (stop || p + step >= range.end())
            return;
        p += step;
    }
}
void enumerateLinesReversedRangeUsingBlock(const QString& s, const LineBlock& block, plat::Range range);

// Trimmed, inner whitespace runs collapsed to one space; "" when blank.
QString shrinkSpaces(const QString& s);
// Whether a character is a blank of a link label: a space, tab, line end,
// vertical tab or form feed. Other white space (a no-break space) is its text.
bool isLabelBlank(QChar c);
// Whether a link label holds more than those blanks: a label of blanks alone
// names no definition.
bool labelHasText(QStringView label);
// A link label trimmed of those blanks, each run of them inside one space, in
// lower case; " " when blank. Link labels compare in this form.
QString asLinkLabel(const QString& s);
// A code span's body as it reads: each line end a space, then one space off
// each end when both ends hold one and the body is not all spaces. Other
// white space stays as written.
QString codeSpanText(const QString& body);

// --- Mutations --------------------------------------------------------------

void tabExpansion(QString& s);
// Expands TABs to 4-column stops per line; with wantRanges, the inserted
// spaces, lines last to first, each range as it stood when its TAB was expanded.
std::vector<plat::Range> tabExpansionRanges(QString& s, bool wantRanges);

void escapeSlashToSafeString(QString& s);
// Masks each backslash escape of ASCII punctuation with "vv" (same length).
void escapeSlashToSafeString(QString& s, std::vector<plat::Range>* escapedRanges);

void insertCharacter(QString& s, QChar c, qsizetype atIndex);
void trimLeadingCharactersInSet(QString& s, const plat::CharacterSet& set, qsizetype maxTrimLength);

void escapeHTMLEntity(QString& s);
void escapeHTMLKeyChar(QString& s);
void escapeHTMLEntityIgnoreEntityAmp(QString& s);
// Appends code as HTML in one pass: TABs expanded to 4-column stops per line,
// "&", "<", ">" and '"' escaped, and up to skip leading blanks of the expanded
// text (the block's indentation) left out.
void appendCodeHTML(QString& out, QStringView text, qsizetype skip);
void unescapeHTMLKeyChar(QString& s);
void deleteEscapseSlash(QString& s);

void appendStringBeforeLineEnd(QString& s, const QString& string);
void replaceAllBy(QString& s, const QString& replacement, const plat::CharacterSet& exceptCharacterSet,
                  plat::Range range);

} // namespace ZQShared
