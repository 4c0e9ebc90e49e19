/*
 * Holds a URL as two pieces of text, a head and a rest, and joins them only when the whole is
 * asked for. One made by fromString has an empty head, so its text is the rest alone. Equality,
 * hash and archive all go by the joined text, whichever way it is split.
 */
#include "platform/foundation/Url.h"

#include "platform/foundation/KeyedArchive.h"

#include <QHashFunctions>

#include <algorithm>

namespace plat {

namespace {

[[maybe_unused]] const bool urlRegistered = [] {
    KeyedUnarchiver::registerClass(QStringLiteral("Url"), [](KeyedUnarchiver& coder) -> ObjectPtr {
        return Url::fromString(coder.decodeString(QStringLiteral("string")));
    });
    return true;
}();

} // namespace

std::shared_ptr<Url> Url::fromString(const QString& string)
{
    return std::make_shared<Url>(Made(), QStringView(), string);
}

QString Url::joined() const
{
    QString whole;
    whole.reserve(m_head.size() + m_rest.size());
    whole.append(m_head);
    whole.append(m_rest);
    return whole;
}

bool Url::startsWith(QStringView prefix) const
{
    // The prefix is split where the text is: with head "#LINK", "#LINK7" is checked as 5
    // characters of the head and 1 of the rest. The size test comes first, as first(inRest) must
    // not run past the rest.
    const qsizetype inHead = std::min(prefix.size(), m_head.size());
    const qsizetype inRest = prefix.size() - inHead;
    return inRest <= m_rest.size() && prefix.first(inHead) == m_head.first(inHead)
        && prefix.sliced(inHead) == QStringView(m_rest).first(inRest);
}

QString Url::textFrom(qsizetype position) const
{
    if (position == m_head.size())
        return m_rest;
    return absoluteString().mid(position);
}

bool Url::isEqual(const Object& other) const
{
    const auto* url = dynamic_cast<const Url*>(&other);
    if (!url)
        return false;
    // Mostly both split alike (two anchors of one kind): compared part by part.
    if (url->m_head == m_head)
        return url->m_rest == m_rest;
    return url->absoluteString() == absoluteString();
}

std::size_t Url::hash() const
{
    // Must not depend on the split, since equal URLs may be split differently.
    return qHash(absoluteString());
}

void Url::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeString(QStringLiteral("string"), absoluteString());
}

} // namespace plat
