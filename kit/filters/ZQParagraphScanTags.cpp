// Raw HTML and autolinks after "<".

#include "kit/filters/ZQInlinePatterns.h"
#include "kit/filters/ZQParagraphScan.h"
#include "kit/filters/ZQTagMatch.h"
#include "kit/filters/ZQTagEntityFilter.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQTextNode.h"

// The memo belongs to one search string: -1 means none is left, -2 forces a search, and another
// value is the last position found. With a memo of 40, a call from 25 returns 40 at once, and one
// from 41 searches again.
qsizetype ZQParagraphScan::nextOccurrence(const QString& what, qsizetype from, qsizetype& memo)
{
    // The scan only moves forward, so an answer found once serves every later
    // question until the scan passes it, and "none" stays none.
    if (memo == -1 || (memo >= from && memo != -2))
        return memo;
    memo = m_unsafe.indexOf(what, from);
    return memo;
}

// Takes the index just after "<" and picks the construct by the character there. The result is the
// index just past the construct, or -1 when there is none.
qsizetype ZQParagraphScan::tryAngle(qsizetype i)
{
    const ZQInlinePatterns& patterns = ZQInlinePatterns::shared();
    if (m_s[i] == u'/') {
        const qsizetype end = ZQTagMatch::closeTagEnd(m_u, i, m_n);
        return end < 0 ? -1 : rawHtml(i - 1, end);
    }
    // The search starts after the opening "?", so that in "<?>" this one mark cannot serve as the
    // closing one too.
    if (m_s[i] == u'?')
        return rawHtmlClosedBy(*patterns.piP, i - 1, i, QStringLiteral("?>"), i + 1, m_piClose);
    return tryTag(i);
}

qsizetype ZQParagraphScan::tryTag(qsizetype i)
{
    quint64 nodeType = 0;
    QString link;
    const qsizetype end = checkingTag(i, &nodeType, &link);
    if (end < 0)
        return -1;

    // Scan indexes and paragraph positions can differ, since rendering may change the paragraph's
    // length: the start is converted before the rendering, and lengthChange is added to the raw
    // range after it.
    auto record = std::make_shared<ZQInlineMarker>();
    record->setNodeType(nodeType);
    const qsizetype start = paragraphPosition(i - 1);
    record->setMarkerRange(plat::Range(start, end - (i - 1)));
    if (nodeType == ZQNodeType::Autolink)
        record->setLinkRef(ZQLinkRef::initWithLink(link, m_unsafe.mid(i, end - 1 - i)));
    reachTo(end);
    const ZQProcessLength result = m_parser.tagEntityFilter()->renderMarkdown(m_paragraph, record, m_context);
    collect(record);
    // Both kinds are taken literally: no backslash inside them is an escape.
    markRaw(plat::Range(start, end - (i - 1) + result.lengthChange), QStringLiteral("htmlTag"));
    edited(end, result.lengthChange);
    // Unlike the -1 above, this one comes after the record was collected and its range marked raw.
    return result.processedLength > 0 ? end : -1;
}

// Here i stands after "<!", so the markup starts at i - 2.
qsizetype ZQParagraphScan::tryBang(qsizetype i)
{
    const ZQInlinePatterns& patterns = ZQInlinePatterns::shared();
    if (m_s[i] == u'-') {
        // The comment text holds no "--", so the match ends at the first "--"
        // after the opening one.
        const qsizetype dashes = nextOccurrence(QStringLiteral("--"), i + 2, m_dashes);
        if (dashes < 0)
            return -1;
        // The window ends three characters past the dashes found, room for "-->". In "<!--a-->" i
        // is 2 and dashes is 5, so six characters are matched.
        const auto match = patterns.commentP->firstMatch(
            m_unsafe, plat::Range(i, std::min(dashes + 3, m_n) - i), plat::MatchingAnchored);
        if (!match)
            return -1;
        const plat::Range text = match->rangeAtIndex(1);
        // Empty text, as in "<!---->", skips these checks, while "<!-->x-->" is refused for its
        // leading ">".
        if (text.length > 0) {
            const QStringView comment = QStringView(m_unsafe).mid(text.location, text.length);
            if (comment.startsWith(u'>') || comment.startsWith(u"->") || comment.endsWith(u'-'))
                return -1;
        }
        return rawHtml(i - 2, i + match->range().length);
    }
    // "[CDATA[" is seven characters long, so the closing string is sought from the content on.
    if (m_s[i] == u'[')
        return rawHtmlClosedBy(*patterns.cdataP, i - 2, i, QStringLiteral("]]>"), i + 7, m_cdataClose);
    // A declaration: capital letters, white space, anything up to ">".
    qsizetype k = i;
    while (k < m_n && m_u[k] >= u'A' && m_u[k] <= u'Z')
        ++k;
    if (k == i || k >= m_n || !ZQTagMatch::isTagBlank(m_u[k]))
        return -1;
    // The first ">" ends a declaration, even one inside quotes.
    const qsizetype close = nextCharacter(u'>', k);
    return close < 0 ? -1 : rawHtml(i - 2, close + 1);
}

// The pattern is anchored at i, while start is where the "<" stands; each closing string needs its
// own memo.
qsizetype ZQParagraphScan::rawHtmlClosedBy(const plat::Regex& pattern, qsizetype start, qsizetype i,
                                          const QString& close, qsizetype searchFrom, qsizetype& memo)
{
    // The match cannot reach past the first closing string, so it is sought there only.
    const qsizetype found = nextOccurrence(close, searchFrom, memo);
    if (found < 0)
        return -1;
    const qsizetype length = ZQTagMatch::anchoredMatchLength(pattern, m_unsafe, i, found + close.size());
    return length < 0 ? -1 : rawHtml(start, i + length);
}

qsizetype ZQParagraphScan::rawHtml(qsizetype start, qsizetype end)
{
    auto record = std::make_shared<ZQInlineMarker>();
    record->setNodeType(ZQNodeType::RawHtml);
    const qsizetype location = paragraphPosition(start);
    record->setMarkerRange(plat::Range(location, end - start));
    reachTo(end);
    const ZQProcessLength result = m_parser.tagEntityFilter()->renderMarkdown(m_paragraph, record, m_context);
    collect(record);
    markRaw(plat::Range(location, end - start + result.lengthChange), QStringLiteral("htmlTag"));
    edited(end, result.lengthChange);
    return end;
}

// Writes nodeType only on success, and link only for autolinks; a mail link gets its "mailto:"
// prefix here, so the text tryTag cuts out itself stays without it.
qsizetype ZQParagraphScan::checkingTag(qsizetype i, quint64* nodeType, QString* link)
{
    ZQTagMatch::Kind kind = ZQTagMatch::Kind::RawHtml;
    const qsizetype end = ZQTagMatch::tagOrAutolinkEnd(
        m_unsafe, i, m_n, [this](char16_t c, qsizetype from) { return nextCharacter(c, from); }, kind);
    if (end < 0)
        return -1;
    *nodeType = kind == ZQTagMatch::Kind::RawHtml ? ZQNodeType::RawHtml : ZQNodeType::Autolink;
    if (kind == ZQTagMatch::Kind::Autolink)
        *link = m_unsafe.mid(i, end - 1 - i);
    else if (kind == ZQTagMatch::Kind::MailAutolink)
        *link = QStringLiteral("mailto:") + m_unsafe.mid(i, end - 1 - i);
    return end;
}

// Any character other than the two quotes is looked up in the list of ">".
qsizetype ZQParagraphScan::nextCharacter(char16_t c, qsizetype from)
{
    // Positions of each quote and ">", found once: a tag that fails after a
    // long value leaves the scan where it was, and the next "<" would search again.
    std::vector<qint32>& positions = m_positions[c == u'"' ? 0 : c == u'\'' ? 1 : 2];
    if (!m_positionsIndexed) {
        m_positionsIndexed = true;
        for (qsizetype k = 0; k < m_n; ++k) {
            if (m_u[k] == u'"')
                m_positions[0].push_back(qint32(k));
            else if (m_u[k] == u'\'')
                m_positions[1].push_back(qint32(k));
            else if (m_u[k] == u'>')
                m_positions[2].push_back(qint32(k));
        }
    }
    // The lists were filled in ascending order, as the binary search needs. With ">" at 3 and 9, a
    // search from 4 gives 9 and one from 10 gives -1.
    const auto found = std::lower_bound(positions.begin(), positions.end(), qint32(from));
    return found == positions.end() ? -1 : *found;
}

// Opens a new level, then tries a tag at the position, dropping the result; a position at the end
// of the text is not read.
void ZQParagraphScan::checkTagAt(qsizetype position)
{
    m_levels.emplace_back();
    if (position < m_n)
        tryTag(position);
}
