#pragma once
// Tags and autolinks after "<", as the inline parser reads them: the
// paragraph scan reads raw HTML and autolinks with these, and the writer of
// rich text escapes a plain "<" that they would read as one. Stateless: the
// caller gives the characters and how far they may be read. Inline, since
// the scan asks at every "<" of a page.

#include <QString>
#include <array>

namespace plat {
class Regex;
}

namespace ZQTagMatch {

// What follows "<" when it reads as a tag or an autolink.
enum class Kind { RawHtml, Autolink, MailAutolink };

inline bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

inline bool isAsciiAlphanumeric(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// White space inside a tag.
inline bool isTagBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Characters an unquoted attribute value cannot hold.
inline bool isUnquotedStop(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u'=' || c == u'<' || c == u'>' || c == u'`';
}

// The end of a tag name that starts at i, or -1.
inline qsizetype tagNameEnd(const char16_t* u, qsizetype i, qsizetype end)
{
    if (i >= end || !isAsciiLetter(u[i]))
        return -1;
    while (i < end && (isAsciiAlphanumeric(u[i]) || u[i] == u'-'))
        ++i;
    return i;
}

// The end (after its ">") of an open tag whose name starts at i, or -1.
// next(c, from): the first quote c at or after from, before end, or -1 (a
// scan that asks again and again may answer from an index). inValue (when
// given) tells a -1 that came from reaching end inside an attribute's value,
// or right after its "=", with the tag read well so far: any text after end
// goes on that value, and may close the tag.
template <typename NextCharacter>
qsizetype openTagEnd(const char16_t* u, qsizetype i, qsizetype end, const NextCharacter& next,
                     bool* inValue = nullptr)
{
    const auto endInValue = [inValue] {
        if (inValue)
            *inValue = true;
        return qsizetype(-1);
    };
    if (inValue)
        *inValue = false;
    // A name, attributes each after white space (a name, then optionally "="
    // and an unquoted, single- or double-quoted value), white space, "/>" or ">".
    qsizetype k = tagNameEnd(u, i, end);
    if (k < 0)
        return -1;
    for (;;) {
        const qsizetype blanksStart = k;
        while (k < end && isTagBlank(u[k]))
            ++k;
        if (k >= end)
            return -1;
        if (u[k] == u'>')
            return k + 1;
        if (u[k] == u'/')
            return k + 1 < end && u[k + 1] == u'>' ? k + 2 : -1;
        if (k == blanksStart || !(isAsciiLetter(u[k]) || u[k] == u'_' || u[k] == u':'))
            return -1;
        ++k;
        while (k < end && (isAsciiAlphanumeric(u[k]) || u[k] == u'_' || u[k] == u'.' || u[k] == u':' || u[k] == u'-'))
            ++k;
        qsizetype v = k;
        while (v < end && isTagBlank(u[v]))
            ++v;
        if (v >= end || u[v] != u'=')
            continue;
        ++v;
        while (v < end && isTagBlank(u[v]))
            ++v;
        if (v >= end)
            return endInValue();
        if (u[v] == u'"' || u[v] == u'\'') {
            const qsizetype close = next(u[v], v + 1);
            if (close < 0)
                return endInValue();
            k = close + 1;
            continue;
        }
        k = v;
        while (k < end && !isTagBlank(u[k]) && !isUnquotedStop(u[k]))
            ++k;
        if (k == v)
            return -1;
        if (k >= end)
            return endInValue();
    }
}

// The end of a close tag whose "/" is at i, or -1.
inline qsizetype closeTagEnd(const char16_t* u, qsizetype i, qsizetype end)
{
    // "/", a name, white space, ">".
    qsizetype k = tagNameEnd(u, i + 1, end);
    if (k < 0)
        return -1;
    while (k < end && isTagBlank(u[k]))
        ++k;
    return k < end && u[k] == u'>' ? k + 1 : -1;
}

// The length of a match of pattern anchored at from in text[from, to), or -1.
qsizetype anchoredMatchLength(const plat::Regex& pattern, const QString& text, qsizetype from, qsizetype to);

// The length of the address autolink that the pattern of addresses matches
// at i (its ">" included), or -1.
qsizetype mailPatternLength(const QString& text, qsizetype i, qsizetype end);

// The length of an address autolink whose address starts at i, its ">"
// included, or -1.
inline qsizetype mailAutolinkLength(const QString& text, qsizetype i, qsizetype end)
{
    // An address is a run of its local characters, "@" and a letter or digit:
    // most "<" are told from one by a look at a few characters, before the pattern.
    static constexpr auto local = [] {
        std::array<bool, 128> table{};
        for (char c = 'a'; c <= 'z'; ++c)
            table[size_t(c)] = table[size_t(c - 'a' + 'A')] = true;
        for (char c = '0'; c <= '9'; ++c)
            table[size_t(c)] = true;
        for (const char c : {'.', '!', '#', '$', '%', '&', '\'', '*', '+', '/', '=', '?', '^', '_', '`', '{', '|', '}',
                             '~', '-'})
            table[size_t(c)] = true;
        return table;
    }();
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype at = i;
    while (at < end && u[at] < 128 && local[u[at]])
        ++at;
    if (at == i || at + 1 >= end || u[at] != u'@' || !isAsciiAlphanumeric(u[at + 1]))
        return -1;
    return mailPatternLength(text, i, end);
}

// The end (after its ">") of an autolink whose scheme starts at i and whose
// ":" is at colon, or -1 (an unknown scheme makes none).
qsizetype schemeAutolinkEnd(const QString& text, qsizetype i, qsizetype colon, qsizetype end);

// The end of the open tag or autolink that begins after "<" at i - 1, or -1;
// kind tells which it is. An autolink's target is text[i, end - 1) (with
// "mailto:" before an address). next as for openTagEnd.
template <typename NextCharacter>
qsizetype tagOrAutolinkEnd(const QString& text, qsizetype i, qsizetype end, const NextCharacter& next, Kind& kind)
{
    // Tags and autolinks are read as written: a backslash inside them escapes
    // nothing, and none can start a name.
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    const auto mail = [&] {
        const qsizetype length = mailAutolinkLength(text, i, end);
        kind = Kind::MailAutolink;
        return length < 0 ? -1 : i + length;
    };
    if (i >= end || !isAsciiLetter(u[i]))
        return mail();
    qsizetype schemeEnd = i;
    while (schemeEnd < end && isAsciiAlphanumeric(u[schemeEnd]))
        ++schemeEnd;
    if (schemeEnd < end && u[schemeEnd] == u':') {
        kind = Kind::Autolink;
        return schemeAutolinkEnd(text, i, schemeEnd, end);
    }
    const qsizetype tagEnd = openTagEnd(u, i, end, next);
    if (tagEnd >= 0) {
        kind = Kind::RawHtml;
        return tagEnd;
    }
    return mail();
}

} // namespace ZQTagMatch
