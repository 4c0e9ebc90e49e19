/*
 * Marks element markup with an attribute and drops it again by that same mark, and encodes text
 * for HTML as percent escapes or entities. What element() writes is recognised by
 * textWithoutElements() through the value ElementKey alone.
 */
#include "kit/filters/ZQHTMLWriting.h"

#include "kit/model/ZQAttributeNames.h"

namespace ZQHTMLWriting {

const plat::Attributes& elementAttributes()
{
    // One dictionary shared by every element: building it cost more than the element.
    static const plat::Attributes marked{{ZQAttr::Raw, ElementKey}};
    return marked;
}

plat::AttributedString element(const QString& markup)
{
    return plat::AttributedString(markup, elementAttributes());
}

QString textWithoutElements(const plat::AttributedString& text, plat::Range range)
{
    QString result;
    text.enumerateAttribute(ZQAttr::Raw, range, 0, [&](const plat::Value& value, plat::Range run, bool*) {
        // Compared by value, not by presence: a run whose Raw attribute holds something else still
        // counts as text.
        if (value.toString() != ElementKey)
            result += QStringView(text.string()).mid(run.location, run.length);
    });
    return result;
}

QString percentEncoded(const QString& text, const plat::CharacterSet& allowed)
{
    static const char hex[] = "0123456789ABCDEF";
    // Most destinations need no encoding at all: they are given back shared
    // (a null one comes back empty, as ever).
    qsizetype clean = 0;
    // A surrogate stops this scan even if its character is allowed, because the set must be asked
    // for the whole code point, which the loop below puts together.
    while (clean < text.size() && !text.at(clean).isSurrogate() && allowed.contains(text.at(clean).unicode()))
        ++clean;
    if (clean == text.size() && !text.isNull())
        return text;
    QString result;
    result.reserve(text.size());
    result.append(text.constData(), clean);
    for (qsizetype i = clean; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t codePoint = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            units = 2;
        }
        if (allowed.contains(codePoint)) {
            result.append(text.constData() + i, units);
        } else {
            // Each UTF-8 byte becomes three characters: "é" is C3 A9 and gives "%C3%A9", and a
            // surrogate pair gives four such groups.
            for (const char byte : QStringView(text).mid(i, units).toUtf8()) {
                result += QLatin1Char('%');
                result += QLatin1Char(hex[(uchar(byte) >> 4) & 0xF]);
                result += QLatin1Char(hex[uchar(byte) & 0xF]);
            }
        }
        // Skips the low half of a pair; the loop's own step covers the first unit.
        i += units - 1;
    }
    return result;
}

QString reservedEntity(QChar c)
{
    switch (c.unicode()) {
    case u'"':
        return QStringLiteral("&quot;");
    case u'&':
        return QStringLiteral("&amp;");
    case u'<':
        return QStringLiteral("&lt;");
    case u'>':
        return QStringLiteral("&gt;");
    default:
        return QString();
    }
}

} // namespace ZQHTMLWriting
