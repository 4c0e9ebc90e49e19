#include "kit/foundation/ZQShared.h"

#include "kit/foundation/ZQStringAppend.h"

#include "platform/foundation/Regex.h"
#include "platform/foundation/StringLines.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <unicode/locid.h>
#include <unicode/unistr.h>

using plat::CharacterSet;
using plat::Range;

namespace ZQShared {

namespace {

constexpr char16_t kAsciiPunctuation[] = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

bool fitsIn(Range range, qsizetype length)
{
    return range.location >= 0 && range.length >= 0 && range.location <= length
           && range.length <= length - range.location;
}

QString lowercased(const QString& s)
{
    // ASCII text, what labels mostly are, lowers without ICU: the same result.
    bool ascii = true;
    bool upper = false;
    for (const QChar c : s) {
        ascii = ascii && c.unicode() < 0x80;
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (ascii && !s.isNull()) {
        if (!upper)
            return s;
        QString lowered = s;
        for (QChar& c : lowered) {
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + (u'a' - u'A'));
        }
        return lowered;
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
    u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// Path components as the platform splits them: a leading "/" and a trailing
// "/" are components of their own, empty components are dropped.
QStringList pathComponents(const QString& path)
{
    QStringList components;
    if (path.startsWith(u'/'))
        components << QStringLiteral("/");
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts))
        components << part;
    if (path.size() > 1 && path.endsWith(u'/'))
        components << QStringLiteral("/");
    return components;
}

QString pathWithComponents(const QStringList& components, qsizetype from)
{
    QString path;
    for (qsizetype i = from; i < components.size(); ++i) {
        const QString& part = components[i];
        if (part == u"/") {
            if (!path.endsWith(u'/'))
                path += u'/';
            continue;
        }
        if (!path.isEmpty() && !path.endsWith(u'/'))
            path += u'/';
        path += part;
    }
    return path;
}

// The entity for the four characters HTML reserves, else null.
QLatin1String htmlEntity(QChar c, bool withQuote)
{
    switch (c.unicode()) {
    case u'&': return QLatin1String("&amp;");
    case u'<': return QLatin1String("&lt;");
    case u'>': return QLatin1String("&gt;");
    case u'"': return withQuote ? QLatin1String("&quot;") : QLatin1String();
    default: return QLatin1String();
    }
}

// Built forward: the same result as replacing from the end, in linear time.
// The text between the characters replaced goes over in whole stretches.
QString escapedHTML(const QString& s, bool withQuote, bool keepEntities)
{
    const qsizetype n = s.size();
    const QChar* const text = s.constData();
    const auto reserved = [withQuote](char16_t u) {
        return u == u'&' || u == u'<' || u == u'>' || (withQuote && u == u'"');
    };
    // Most text has nothing to escape: it is given back shared (a null string
    // comes back empty, as ever).
    qsizetype clean = 0;
    while (clean < n && !reserved(text[clean].unicode()))
        ++clean;
    if (clean == n && !s.isNull())
        return s;
    QString out;
    out.reserve(n + n / 8);
    qsizetype copied = 0;
    for (qsizetype i = clean; i < n; ++i) {
        const QChar c = text[i];
        if (!reserved(c.unicode()))
            continue;
        if (keepEntities && c == u'&') {
            const QStringView rest = QStringView(s).mid(i);
            if (rest.startsWith(u"&amp;") || rest.startsWith(u"&lt;") || rest.startsWith(u"&gt;")
                || rest.startsWith(u"&quot;"))
                continue;
        }
        out.append(text + copied, i - copied);
        out += htmlEntity(c, withQuote);
        copied = i + 1;
    }
    out.append(text + copied, n - copied);
    return out;
}

void appendEscapedCharacter(QString& out, QChar c)
{
    const QLatin1String entity = htmlEntity(c, true);
    if (entity.isNull())
        out += c;
    else
        out += entity;
}

} // namespace

const CharacterSet& asciiPunctuation()
{
    static const CharacterSet set = CharacterSet::fromString(QString::fromUtf16(kAsciiPunctuation));
    return set;
}

const CharacterSet& lineBlankCharacters()
{
    // Made from the test itself, so that the set and the test cannot part.
    static const CharacterSet set = [] {
        QString members;
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (isLineBlank(QChar(char16_t(c))))
                members += QChar(char16_t(c));
        }
        return CharacterSet::fromString(members);
    }();
    return set;
}

// --- Immutable operations ---------------------------------------------------

bool stringIsEqualString(const QString& a, const QString& to)
{
    if (a.isNull() || to.isNull())
        return a.isNull() && to.isNull();
    return a == to;
}

void print(const QString& s)
{
    qDebug().noquote() << QStringLiteral("[%1]").arg(s);
}

void printInRange(const QString& s, Range range)
{
    if (!fitsIn(range, s.size())) {
        qDebug().noquote() << QStringLiteral("String length %1 is less than required %2").arg(s.size()).arg(range.end());
        return;
    }
    qDebug().noquote() << QStringLiteral("[%1] %2 : %3").arg(s.mid(range.location, range.length)).arg(range.location).arg(range.length);
}

bool isNotBlank(QStringView s)
{
    const CharacterSet& blank = CharacterSet::whitespaceAndNewline();
    return std::any_of(s.begin(), s.end(), [&](QChar c) { return !blank.contains(c); });
}

bool isNotSpace(const QString& s)
{
    const CharacterSet& space = CharacterSet::whitespace();
    return std::any_of(s.begin(), s.end(), [&](QChar c) { return !space.contains(c); });
}

bool isEndByLineSeparator(const QString& s, Range range)
{
    plat::checkRange(range, s.size(), "isEndByLineSeparator");
    return range.length > 0 && s[range.end() - 1].unicode() == 0x2028;
}

bool hasNewline(const QString& s)
{
    return !s.isEmpty() && CharacterSet::newline().contains(s.back());
}

QString stringWithCharacter(QChar c, qsizetype fillTolength)
{
    return QString(std::max<qsizetype>(fillTolength, 0), c);
}

bool containOnlyCharactersInSet(const QString& s, const CharacterSet& set, Range range)
{
    plat::checkRange(range, s.size(), "containOnlyCharactersInSet");
    for (qsizetype i = range.location; i < range.end(); ++i) {
        if (!set.contains(s[i]))
            return false;
    }
    return true;
}

QString stringByReplacingCharacters(const QString& s, const CharacterSet& set, const QString& withString)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (set.contains(c))
            out += withString;
        else
            out += c;
    }
    return out;
}

qsizetype countOfCharaceter(const QString& s, QChar c, Range range)
{
    plat::checkRange(range, s.size(), "countOfCharaceter");
    return QStringView(s).mid(range.location, range.length).count(c);
}

bool containCharacter(const QString& s, QChar c, Range range)
{
    plat::checkRange(range, s.size(), "containCharacter");
    return QStringView(s).mid(range.location, range.length).contains(c);
}

QString trim(const QString& s)
{
    // Mostly there is nothing to trim (a link, a label): it comes back shared.
    const auto visible = [](QChar c) { return c.unicode() > u' ' && c.unicode() < 0x7F; };
    if (!s.isEmpty() && visible(s.front()) && visible(s.back()))
        return s;
    const Range kept = rangeOfTrimCharactersInSet(s, CharacterSet::whitespaceAndNewline(), plat::wholeRange(s));
    return s.mid(kept.location, kept.length);
}

QString stringByTrimmingLeadingCharactersInSet(const QString& s, const CharacterSet& set)
{
    return s.mid(lengthByLeadingCharactersInSet(s, set));
}

QString stringByTrimmingTrailingCharactersInSet(const QString& s, const CharacterSet& set)
{
    return s.left(s.size() - lengthByTrailingCharactersInSet(s, set));
}

QString stringByRemoveCharactersInSet(const QString& s, const CharacterSet& set)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (!set.contains(c))
            out += c;
    }
    return out;
}

bool hasDigit(const QString& s)
{
    const CharacterSet& digits = CharacterSet::decimalDigits();
    return std::any_of(s.begin(), s.end(), [&](QChar c) { return digits.contains(c); });
}

bool isAllDigits(const QString& s)
{
    const CharacterSet& digits = CharacterSet::decimalDigits();
    return std::all_of(s.begin(), s.end(), [&](QChar c) { return digits.contains(c); });
}

qsizetype lengthByLeadingCharacter(const QString& s, QChar c, Range range)
{
    if (range.isEmpty() || !fitsIn(range, s.size()))
        return 0;
    qsizetype i = range.location;
    while (i < range.end() && s[i] == c)
        ++i;
    return i - range.location;
}

qsizetype lengthByLeadingCharactersInSet(const QString& s, const CharacterSet& set, Range range)
{
    if (range.isEmpty() || !fitsIn(range, s.size()))
        return 0;
    qsizetype i = range.location;
    while (i < range.end() && set.contains(s[i]))
        ++i;
    return i - range.location;
}

qsizetype lengthByLeadingCharactersInSet(const QString& s, const CharacterSet& set)
{
    return lengthByLeadingCharactersInSet(s, set, plat::wholeRange(s));
}

qsizetype lengthByTrailingCharactersInSet(const QString& s, const CharacterSet& set, Range range)
{
    if (range.isEmpty() || !fitsIn(range, s.size()))
        return 0;
    qsizetype i = range.end();
    while (i > range.location && set.contains(s[i - 1]))
        --i;
    return range.end() - i;
}

qsizetype lengthByTrailingCharactersInSet(const QString& s, const CharacterSet& set)
{
    return lengthByTrailingCharactersInSet(s, set, plat::wholeRange(s));
}

Range rangeOfTrimCharactersInSet(const QString& s, const CharacterSet& set, Range range)
{
    plat::checkRange(range, s.size(), "rangeOfTrimCharactersInSet");
    const qsizetype leading = lengthByLeadingCharactersInSet(s, set, range);
    if (leading == range.length)
        return Range(range.location, 0);
    const qsizetype trailing = lengthByTrailingCharactersInSet(s, set, range);
    return Range(range.location + leading, range.length - leading - trailing);
}

bool isImage(const QString& fileExtension)
{
    static const QStringList extensions = QStringLiteral("tif tiff jpg jpeg jp2 exr pdf png nef raw gif psd psb")
                                              .split(u' ');
    return extensions.contains(lowercased(fileExtension));
}

QString getObjectId(const QString& s)
{
    static const auto regex = plat::Regex::create(QStringLiteral("[\\s|(]+(0x\\w+)[\\s|)]+"));
    const auto match = regex->firstMatch(s, plat::wholeRange(s));
    if (!match)
        return s;
    const Range group = match->rangeAtIndex(1);
    return s.mid(group.location, group.length);
}

QString escapeForRTF(const QString& s)
{
    // Units above U+00FF do not fit a \'hh byte escape: RTF writes them as
    // \uN? with N the unit as a signed 16-bit number.
    QString out;
    out.reserve(s.size() * 6);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u <= 0xFF)
            out += QStringLiteral("\\'%1\\ ").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1?").arg(int(qint16(u)));
    }
    return out;
}

bool isSameDirectory(const QString& s, const QString& otherPath)
{
    if (otherPath.isNull() || !isNotBlank(otherPath))
        return false;
    if (s == otherPath)
        return true;
    const auto normalised = [](QString path) {
        while (path.endsWith(u'\\'))
            path.chop(1);
        if (path.startsWith(u"file://"))
            path.remove(0, 7);
        return path;
    };
    return normalised(s) == normalised(otherPath);
}

bool isParentPath(const QString& s, const QString& otherPath)
{
    // Directional and by whole components: a folder that merely lies above
    // s (the home folder above the Trash) or shares a name prefix ("/a/bc"
    // beside "/a/b") is not inside it.
    const QStringList mine = pathComponents(s);
    const QStringList theirs = pathComponents(otherPath);
    if (mine.isEmpty() || mine.size() > theirs.size())
        return false;
    return std::equal(mine.begin(), mine.end(), theirs.begin());
}

QString subpath(const QString& s, const QString& rootPath)
{
    if (!s.startsWith(u'/') || !rootPath.startsWith(u'/'))
        return s;
    const QStringList mine = pathComponents(s);
    const QStringList root = pathComponents(rootPath);
    qsizetype shared = 0;
    while (shared < mine.size() && shared < root.size() && mine[shared] == root[shared])
        ++shared;
    return shared >= 2 ? pathWithComponents(mine, shared) : s;
}

// The step is the whole line's length counted from p, so a walk whose range
// begins inside a line lands inside a later line or beyond it.
Range lineAt(const QString& s, qsizetype p)
{
    const qsizetype n = s.size();
    const char16_t* const text = reinterpret_cast<const char16_t*>(s.constData());
    const bool startsLine = p == 0
        || (p > 0 && p < n && plat::isLineTerminator(QChar(text[p - 1])) && !(text[p - 1] == u'\r' && text[p] == u'\n'));
    if (!startsLine || p >= n)
        return plat::lineRangeForRange(s, Range(p, 0));
    qsizetype last = p;
    // Every terminator lies at or below CR, or at or above U+0085: one test for most characters.
    while (last < n && ((text[last] > u'\r' && text[last] < 0x85) || !plat::isLineTerminator(QChar(text[last]))))
        ++last;
    if (last == n)
        return Range(p, n - p);
    const qsizetype end = text[last] == u'\r' && last + 1 < n && text[last + 1] == u'\n' ? last + 2 : last + 1;
    return Range(p, end - p);
}

void enumerateLinesRangeUsingBlock(const QString& s, const LineBlock& block, Range range)
{
    forEachLine(s, range, block);
}

void enumerateLinesReversedRangeUsingBlock(const QString& s, const LineBlock& block, Range range)
{
    if (range.isEmpty() || s.isEmpty() || !fitsIn(range, s.size()))
        return;
    qsizetype e = range.end();
    while (e > range.location && e >= 1) {
        const Range line = plat::lineRangeForRange(s, Range(e - 1, 0));
        bool stop = false;
        block(line, &stop);
        if (stop)
            return;
        e -= line.length > 0 ? line.length : 1;
    }
}

QString shrinkSpaces(const QString& s)
{
    if (!isNotBlank(s))
        return QStringLiteral("");
    static const auto runs = plat::Regex::create(QStringLiteral("\\s+"));
    const QString trimmed = trim(s);
    // Printable ASCII with single spaces between words has no run to shrink.
    bool shrunk = true;
    for (qsizetype i = 0; i < trimmed.size() && shrunk; ++i) {
        const char16_t c = trimmed.at(i).unicode();
        shrunk = (c > u' ' && c < 0x7F) || (c == u' ' && (i + 1 == trimmed.size() || trimmed.at(i + 1) != u' '));
    }
    if (shrunk)
        return trimmed;
    return runs->stringByReplacingMatches(trimmed, plat::wholeRange(trimmed), QStringLiteral(" "));
}

QString codeSpanText(const QString& body)
{
    // Mostly one line: the body itself, shared rather than copied.
    QString text = body;
    if (text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(u'\r', u' ');
        text.replace(u'\n', u' ');
    }
    const auto isSpace = [](QChar c) { return c == u' '; };
    if (text.size() >= 2 && text.front() == u' ' && text.back() == u' '
        && !std::all_of(text.cbegin(), text.cend(), isSpace))
        return text.mid(1, text.size() - 2);
    return text;
}

bool isLabelBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool labelHasText(QStringView label)
{
    return !std::all_of(label.begin(), label.end(), isLabelBlank);
}

QString asLinkLabel(const QString& s)
{
    // Printable ASCII words with single spaces between them, what labels
    // mostly are, need no trimming or shrinking: only lowering, in one pass.
    bool plain = !s.isEmpty() && s.front() != u' ' && s.back() != u' ';
    bool upper = false;
    for (qsizetype i = 0; i < s.size() && plain; ++i) {
        const char16_t c = s.at(i).unicode();
        plain = (c > u' ' && c < 0x7F) || (c == u' ' && s.at(i + 1) != u' ');
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (plain && !upper)
        return s;
    if (plain)
        return lowercased(s);
    if (!labelHasText(s))
        return QStringLiteral(" ");
    QString shrunk;
    shrunk.reserve(s.size());
    bool blankBefore = false;
    for (const QChar c : s) {
        if (isLabelBlank(c)) {
            blankBefore = !shrunk.isEmpty();
            continue;
        }
        if (blankBefore)
            shrunk += u' ';
        blankBefore = false;
        shrunk += c;
    }
    return lowercased(shrunk);
}

// --- Mutations --------------------------------------------------------------

void tabExpansion(QString& s)
{
    // Called for every line the rich parser reads: one pass, no ranges kept.
    const qsizetype firstTab = s.indexOf(u'\t');
    if (firstTab < 0)
        return;
    qsizetype lineStart = firstTab;
    while (lineStart > 0 && !plat::isLineTerminator(s.at(lineStart - 1)))
        --lineStart;
    QString out;
    out.reserve(s.size() + s.size() / 4 + 4);
    out.append(QStringView(s).left(firstTab));
    qsizetype column = firstTab - lineStart; // in the expanded line
    qsizetype copied = firstTab;             // the text between tabs goes over whole
    for (qsizetype i = firstTab; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\t') {
            out.append(QStringView(s).mid(copied, i - copied));
            const qsizetype width = 4 - column % 4;
            out.append(QStringView(u"    ").left(width));
            column += width;
            copied = i + 1;
        } else {
            column = plat::isLineTerminator(c) ? 0 : column + 1;
        }
    }
    out.append(QStringView(s).mid(copied));
    s = out;
}

std::vector<Range> tabExpansionRanges(QString& s, bool wantRanges)
{
    if (!s.contains(u'\t'))
        return {};
    // Lines are expanded from the last to the first, so a range counts the
    // spaces added to the left of its TAB on its own line only.
    std::vector<std::vector<Range>> lines;
    QString out;
    out.reserve(s.size() + s.size() / 4);
    qsizetype lineStart = 0;
    qsizetype added = 0;
    bool lineHasTab = false;
    // The text between tabs goes over in pieces; only the last line break
    // in a piece tells where the next tab's line begins.
    for (qsizetype i = 0; i < s.size(); ++i) {
        qsizetype tab = s.indexOf(u'\t', i);
        if (tab < 0)
            tab = s.size();
        if (tab > i) {
            out += QStringView(s).mid(i, tab - i);
            for (qsizetype k = tab - 1; k >= i; --k) {
                if (plat::isLineTerminator(s.at(k))) {
                    lineStart = k + 1;
                    added = 0;
                    lineHasTab = false;
                    break;
                }
            }
        }
        if (tab == s.size())
            break;
        i = tab;
        const qsizetype q = i + added;
        const qsizetype width = 4 - (q - lineStart) % 4;
        out.resize(out.size() + width, u' ');
        added += width - 1;
        if (wantRanges) {
            if (!lineHasTab)
                lines.emplace_back();
            lines.back().push_back(Range(q, width));
        }
        lineHasTab = true;
    }
    s = out;
    std::vector<Range> result;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        result.insert(result.end(), line->begin(), line->end());
    return result;
}

void escapeSlashToSafeString(QString& s)
{
    escapeSlashToSafeString(s, nullptr);
}

void escapeSlashToSafeString(QString& s, std::vector<Range>* escapedRanges)
{
    // Jumps from backslash to backslash: most text has none. The string is
    // detached once, and escapes a few characters apart (a run of them) are
    // met by looking at those characters, not by a search each.
    const qsizetype n = s.size();
    qsizetype i = s.indexOf(u'\\');
    if (i < 0 || i + 1 >= n)
        return;
    char16_t* const chars = reinterpret_cast<char16_t*>(s.data());
    const QStringView view(chars, n);
    while (i >= 0 && i + 1 < n) {
        if (!isAsciiPunctuation(chars[i + 1])) {
            ++i;
        } else {
            chars[i] = u'v';
            chars[i + 1] = u'v';
            if (escapedRanges)
                escapedRanges->push_back(Range(i, 2));
            i += 2;
        }
        constexpr qsizetype looked = 4;
        for (const qsizetype near = std::min(n, i + looked); i < near && chars[i] != u'\\';)
            ++i;
        if (i < n && chars[i] != u'\\')
            i = view.indexOf(u'\\', i);
    }
}

void insertCharacter(QString& s, QChar c, qsizetype atIndex)
{
    plat::checkRange(Range(atIndex, 0), s.size(), "insertCharacter");
    s.insert(atIndex, c);
}

void trimLeadingCharactersInSet(QString& s, const CharacterSet& set, qsizetype maxTrimLength)
{
    s.remove(0, std::min(lengthByLeadingCharactersInSet(s, set), std::max<qsizetype>(maxTrimLength, 0)));
}

void escapeHTMLEntity(QString& s)
{
    s = escapedHTML(s, true, false);
}

void appendCodeHTML(QString& out, QStringView text, qsizetype skip)
{
    const qsizetype n = text.size();
    const QChar* const chars = text.data();
    static constexpr QLatin1String spaces("    ");
    // A TAB's column is its distance from the start of its line plus what
    // the TABs before it on the line added; line ends are looked for only
    // back from a TAB, each character once.
    qsizetype lineStart = 0;
    qsizetype added = 0;
    qsizetype lookedAt = 0; // line ends before here are known
    const auto tabWidth = [&](qsizetype tab) {
        for (qsizetype p = tab - 1; p >= lookedAt; --p) {
            if (plat::isLineTerminator(chars[p])) {
                lineStart = p + 1;
                added = 0;
                break;
            }
        }
        lookedAt = tab + 1;
        const qsizetype width = 4 - (tab - lineStart + added) % 4;
        added += width - 1;
        return width;
    };
    qsizetype copied = 0; // the text between the characters changed goes over whole
    qsizetype i = 0;
    // The blanks the block's indentation takes, a TAB by its expanded width.
    const CharacterSet& blanks = CharacterSet::whitespace();
    for (; i < n && skip > 0; ++i) {
        const QChar c = chars[i];
        if (c == u'\t') {
            const qsizetype width = tabWidth(i);
            const qsizetype taken = std::min(width, skip);
            out.append(spaces.left(width - taken));
            skip -= taken;
        } else if (blanks.contains(c)) {
            --skip;
        } else {
            break;
        }
        copied = i + 1;
    }
    for (; i < n; ++i) {
        const char16_t u = chars[i].unicode();
        if (u > u'>')
            continue;
        QLatin1String replacement;
        switch (u) {
        case u'\t': replacement = spaces.left(tabWidth(i)); break;
        case u'&': replacement = QLatin1String("&amp;"); break;
        case u'<': replacement = QLatin1String("&lt;"); break;
        case u'>': replacement = QLatin1String("&gt;"); break;
        case u'"': replacement = QLatin1String("&quot;"); break;
        default: continue;
        }
        ZQStringAppend::append(out, QStringView(chars + copied, i - copied));
        ZQStringAppend::append(out, replacement);
        copied = i + 1;
    }
    ZQStringAppend::append(out, QStringView(chars + copied, n - copied));
}

void escapeHTMLKeyChar(QString& s)
{
    s = escapedHTML(s, false, false);
}

void escapeHTMLEntityIgnoreEntityAmp(QString& s)
{
    s = escapedHTML(s, true, true);
}

// One level only: "&amp;lt;" becomes "&lt;", never "<".
void unescapeHTMLKeyChar(QString& s)
{
    if (!s.contains(u'&'))
        return;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QStringView rest = QStringView(s).mid(i);
        if (rest.startsWith(u"&amp;")) {
            out += u'&';
            i += 4;
        } else if (rest.startsWith(u"&lt;")) {
            out += u'<';
            i += 3;
        } else if (rest.startsWith(u"&gt;")) {
            out += u'>';
            i += 3;
        } else {
            out += s[i];
        }
    }
    s = out;
}

void deleteEscapseSlash(QString& s)
{
    if (!s.contains(u'\\'))
        return;
    QString out;
    out.reserve(s.size() + s.size() / 8);
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] != u'\\') {
            out += s[i++];
            continue;
        }
        qsizetype runEnd = i;
        while (runEnd < s.size() && s[runEnd] == u'\\')
            ++runEnd;
        const qsizetype run = runEnd - i;
        const bool beforePunctuation = runEnd < s.size() && isAsciiPunctuation(s[runEnd]);
        // A single backslash is an escape only before punctuation; a longer run
        // loses half of its backslashes, and an odd one escapes punctuation.
        qsizetype kept = run - run / 2;
        const bool escapes = beforePunctuation && run % 2 == 1;
        if (escapes)
            --kept;
        out += QString(kept, u'\\');
        i = runEnd;
        if (escapes)
            appendEscapedCharacter(out, s[i++]);
    }
    s = out;
}

void appendStringBeforeLineEnd(QString& s, const QString& string)
{
    // The line end goes after the string: taken off and put back, both in place.
    const char16_t last = s.isEmpty() ? 0 : s.back().unicode();
    const bool lineEnd = (last >= 0x0A && last <= 0x0D) || last == 0x85 || last == 0x2028 || last == 0x2029;
    if (!lineEnd) {
        ZQStringAppend::append(s, string);
        return;
    }
    // The string goes after the line end, which then moves past it.
    const qsizetype at = s.size() - 1;
    ZQStringAppend::append(s, string);
    char16_t* const chars = reinterpret_cast<char16_t*>(s.data());
    std::memmove(chars + at, chars + at + 1, size_t(string.size()) * sizeof(char16_t));
    chars[at + string.size()] = last;
}

// An empty replacement has no characters to mask with: the text stays.
void replaceAllBy(QString& s, const QString& replacement, const CharacterSet& exceptCharacterSet, Range range)
{
    plat::checkRange(range, s.size(), "replaceAllBy");
    if (replacement.isEmpty())
        return;
    for (qsizetype offset = 0; offset < range.length; ++offset) {
        QChar& c = s[range.location + offset];
        if (!exceptCharacterSet.contains(c))
            c = replacement[offset % replacement.size()];
    }
}

} // namespace ZQShared
