/*
 * Builds, copies and archives link references, and looks up bracketed labels in a map of link
 * definitions. The archive holds the four strings and the link type under fixed keys, and the
 * class registers its decoder during static initialisation, so the keys written and the keys read
 * must stay the same. The label lookups share one scan, which compares labels in the form ZQShared
 * gives them.
 */
#include "kit/model/ZQLinkRef.h"

#include "kit/foundation/ZQShared.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/KeyedArchive.h"

#include <algorithm>

namespace {

// A null string leaves its key out while an empty one is written, so decodePresent can give null
// back for a missing key.
void encodePresent(plat::KeyedArchiver& coder, const QString& key, const QString& value)
{
    if (!value.isNull())
        coder.encodeString(key, value);
}

QString decodePresent(const plat::KeyedUnarchiver& coder, const QString& key)
{
    return coder.containsValue(key) ? coder.decodeString(key) : QString();
}

const bool registered = [] {
    plat::KeyedUnarchiver::registerClass(QStringLiteral("ZQLinkRef"), [](plat::KeyedUnarchiver& coder) {
        auto ref = std::make_shared<ZQLinkRef>();
        ref->setLink(decodePresent(coder, QStringLiteral("link")));
        ref->setTitle(decodePresent(coder, QStringLiteral("title")));
        ref->setLabel(decodePresent(coder, QStringLiteral("label")));
        ref->setRefLabel(decodePresent(coder, QStringLiteral("refLabel")));
        // The type is archived as a signed integer; casting back restores the same 64 bits, even
        // with the top one set.
        ref->setLinkType(quint64(coder.decodeInteger(QStringLiteral("linkType"))));
        return plat::ObjectPtr(ref);
    });
    return true;
}();

} // namespace

std::shared_ptr<ZQLinkRef> ZQLinkRef::initWithLink(const QString& link, const QString& title)
{
    auto ref = std::make_shared<ZQLinkRef>();
    ref->m_link = link;
    ref->m_title = title;
    ref->m_footnoteIndex = 1;
    return ref;
}

plat::ObjectPtr ZQLinkRef::copy() const
{
    auto ref = std::make_shared<ZQLinkRef>();
    ref->m_title = m_title;
    ref->m_link = m_link;
    ref->m_label = m_label;
    ref->m_refLabel = m_refLabel;
    ref->m_linkType = m_linkType;
    return ref;
}

QString ZQLinkRef::description() const
{
    return QStringLiteral("Link:%1; Title:%2; Label:%3; FN:%4; Index:%5; Type %6")
        .arg(m_link, m_title, m_label, m_isFootnote ? QStringLiteral("Y") : QStringLiteral("N"))
        .arg(m_footnoteIndex)
        .arg(m_linkType);
}

void ZQLinkRef::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    encodePresent(coder, QStringLiteral("link"), m_link);
    encodePresent(coder, QStringLiteral("title"), m_title);
    encodePresent(coder, QStringLiteral("label"), m_label);
    encodePresent(coder, QStringLiteral("refLabel"), m_refLabel);
    coder.encodeInteger(QStringLiteral("linkType"), qint64(m_linkType));
}

bool labelDefined(const QString& label, const ZQLinkRefMap& definitions)
{
    return ZQShared::labelHasText(label) && definitions.contains(ZQShared::asLinkLabel(label));
}

bool definedLabelFollows(QStringView content, qsizetype at, const ZQLinkRefMap* definitions)
{
    const plat::CharacterSet& any = plat::CharacterSet::whitespaceAndNewline();
    while (at < content.size() && any.contains(content.at(at)))
        ++at;
    return definedLabelEnd(content, at, definitions) >= 0;
}

// Gives the index of the closing bracket, or -1: with foo defined, "[foo]" from 0 gives 4. A null
// or empty map ends it before any scan.
qsizetype definedLabelEnd(QStringView content, qsizetype at, const ZQLinkRefMap* definitions)
{
    if (!definitions || definitions->isEmpty() || at >= content.size() || content.at(at) != u'[')
        return -1;
    constexpr qsizetype longestLabel = 999;
    // The bound is exclusive: from 0 the closing bracket may stand at 1000 at the latest, after
    // 999 characters of label.
    const qsizetype last = std::min(content.size(), at + 2 + longestLabel);
    for (qsizetype end = at + 1; end < last; ++end) {
        const QChar c = content.at(end);
        if (c == u'\\') {
            // Together with the loop's own step this passes the escaped character, so "[a\]b]"
            // closes at 5, not 3.
            ++end;
        } else if (c == u'[') {
            return -1;
        } else if (c == u']') {
            const QStringView label = content.mid(at + 1, end - at - 1);
            // The first unescaped closing bracket decides; an undefined label is not extended to a
            // later one.
            return labelDefined(label.toString(), *definitions) ? end : -1;
        }
    }
    return -1;
}
