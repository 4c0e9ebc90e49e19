/*
 * Implements list levels and the styles that stack them, with their archiving, comparison, copying
 * and marker parsing. A style holds its levels as a plain vector, as a chain of immutable links
 * that other styles can share, or as both when one has been derived from the other. The const
 * accessors convert between the forms on demand and cache the result. Methods that add or drop
 * levels go through the mutable textLists(), which discards the chain first. They leave m_level
 * alone; correctLevel() or setLevel() changes it.
 */
#include "kit/model/ZQListStyle.h"

#include "kit/foundation/ZSTreeArena.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/text/TextList.h"

#include <QDebug>

#include <utility>

namespace {

// Initialised for its side effect: both decoders are registered during static initialisation. The
// class names and keys must match what className() and encodeWithCoder() give.
[[maybe_unused]] const bool registered = [] {
    using plat::KeyedUnarchiver;
    KeyedUnarchiver::registerClass(QStringLiteral("ZQTextList"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        auto list = ZQTextList::initWithMarkerFormat(c.decodeString(QStringLiteral("markerFormat")),
                                                     quint64(c.decodeInteger(QStringLiteral("startingItemNumber"))));
        // The factory sets the index to the starting number, so the archived index is put back
        // afterwards.
        list->setListIndex(quint64(c.decodeInteger(QStringLiteral("listIndex"))));
        return list;
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQListStyle"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        std::vector<ZQTextListPtr> levels;
        const plat::Value archived = c.decodeValue(QStringLiteral("textLists"));
        for (const plat::Value& item : archived.toList()) {
            auto level = item.toObject<ZQTextList>();
            if (!level) {
                c.failWithError(QStringLiteral("A list style holds a level that is not a list"));
                return nullptr;
            }
            levels.push_back(std::move(level));
        }
        auto style = ZQListStyle::initWithTextLists(levels);
        style->setIsInvalid(c.decodeBool(QStringLiteral("isInvalid")));
        // The level is not archived but counted from the vector, which holds the levels here
        // because the style was just built from one.
        style->correctLevel();
        return style;
    });
    return true;
}();

// The part of a format before its first "}", or the whole format without one.
QStringView formatKind(const QString& format)
{
    // "{decimal}." and "{decimal})" both give "{decimal", so the punctuation after the brace does
    // not matter.
    const qsizetype close = format.indexOf(QLatin1Char('}'));
    return close < 0 ? QStringView(format) : QStringView(format).left(close);
}

} // namespace

// --- List level -------------------------------------------------------------------

std::shared_ptr<ZQTextList> ZQTextList::initWithMarkerFormat(const QString& format, quint64 startIndex)
{
    return ZSTreeArena::make<ZQTextList>(format, startIndex);
}

bool ZQTextList::isOrderList() const
{
    return m_richMarkerFormat.startsWith(QLatin1String("{decimal}"));
}

QString ZQTextList::markerForItemNumber(quint64 n)
{
    m_listIndex = n;
    return plat::TextList::create(m_richMarkerFormat)->markerForItemNumber(qint64(n));
}

bool ZQTextList::isEqual(const plat::Object& other) const
{
    const auto* o = dynamic_cast<const ZQTextList*>(&other);
    if (!o || o->m_startingItemNumber != m_startingItemNumber || o->m_listIndex != m_listIndex)
        return false;
    if (o->m_richMarkerFormat == m_richMarkerFormat)
        return true;
    // Both formats need a brace: formatKind returns a format without one whole, so "{decimal"
    // would otherwise equal "{decimal}.".
    return m_richMarkerFormat.contains(QLatin1Char('}')) && o->m_richMarkerFormat.contains(QLatin1Char('}'))
        && formatKind(m_richMarkerFormat) == formatKind(o->m_richMarkerFormat);
}

std::size_t ZQTextList::hash() const
{
    // Hashes the kind and not the full format, since levels that isEqual takes as equal must hash
    // alike.
    return qHashMulti(0, formatKind(m_richMarkerFormat), m_startingItemNumber, m_listIndex);
}

std::shared_ptr<plat::Object> ZQTextList::copy() const
{
    auto list = ZSTreeArena::make<ZQTextList>(m_richMarkerFormat, m_startingItemNumber);
    list->setListIndex(m_listIndex);
    return list;
}

QString ZQTextList::description() const
{
    return QStringLiteral("Marker %1; StartIndex %2; ListIndex %3")
        .arg(m_richMarkerFormat)
        .arg(m_startingItemNumber)
        .arg(m_listIndex);
}

void ZQTextList::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeInteger(QStringLiteral("startingItemNumber"), qint64(m_startingItemNumber));
    coder.encodeInteger(QStringLiteral("listIndex"), qint64(m_listIndex));
    coder.encodeString(QStringLiteral("markerFormat"), m_richMarkerFormat);
}

// --- List style -------------------------------------------------------------------

std::shared_ptr<ZQListStyle> ZQListStyle::initWithTextLists(const std::vector<ZQTextListPtr>& textLists)
{
    return ZSTreeArena::make<ZQListStyle>(textLists);
}

std::shared_ptr<ZQListStyle> ZQListStyle::initWithMarkerFormat(const QString& format, quint64 startIndex)
{
    return initWithTextLists({ZQTextList::initWithMarkerFormat(format, startIndex)});
}

ZQListStyle::Chain::~Chain()
{
    std::shared_ptr<const Chain> next = std::move(outer);
    // A count of 1 means that next is the link's sole holder. Its outer pointer is moved out
    // before the link is freed, so the nested destructor finds nothing left to unlink. The walk
    // stops at the first link someone else holds, which must stay intact.
    while (next && next.use_count() == 1)
        next = std::move(next->outer);
}

std::shared_ptr<ZQListStyle> ZQListStyle::initWithOuterStyle(const std::shared_ptr<const ZQListStyle>& outer,
                                                             ZQTextListPtr level)
{
    auto style = ZSTreeArena::make<ZQListStyle>(TextLists());
    // An outer style that has only a vector builds and keeps its chain here, so later inner styles
    // share the same links. An outer style of 2 levels gives depth 3, a null one gives depth 1.
    const ChainPtr outerChain = outer ? outer->chain() : nullptr;
    const qint64 depth = (outerChain ? outerChain->depth : 0) + 1;
    style->m_chain = ZSTreeArena::make<const Chain>(std::move(level), outerChain, depth);
    // Marks the empty vector as not yet filled. An unlisted style must have a chain, because
    // textLists() reads it without a check.
    style->m_listed = false;
    return style;
}

const std::vector<ZQTextListPtr>& ZQListStyle::textLists() const
{
    if (!m_listed) {
        m_textLists.assign(std::size_t(m_chain->depth), nullptr);
        // The chain runs from the innermost level outwards, so the vector is filled from its end:
        // at depth 3 the links go to 2, 1 and 0.
        std::size_t i = m_textLists.size();
        for (const Chain* link = m_chain.get(); link; link = link->outer.get())
            m_textLists[--i] = link->level;
        m_listed = true;
    }
    return m_textLists;
}

std::vector<ZQTextListPtr>& ZQListStyle::textLists()
{
    // The levels must be listed before the chain goes, or they would be lost. The chain has to go
    // because the caller may change the vector behind it. The level objects themselves are still
    // shared with other styles, so changing one shows there too.
    std::as_const(*this).textLists();
    m_chain.reset();
    return m_textLists;
}

void ZQListStyle::setTextLists(TextLists textLists)
{
    m_textLists = std::move(textLists);
    // A chain left here would hide the new vector, as depth() and innermost() read the chain
    // first.
    m_chain.reset();
    m_listed = true;
}

ZQTextListPtr ZQListStyle::innermost() const
{
    if (m_chain)
        return m_chain->level;
    return m_textLists.empty() ? nullptr : m_textLists.back();
}

void ZQListStyle::setInnermost(ZQTextListPtr level)
{
    if (m_chain) {
        // A new innermost link: styles sharing the old one keep their level.
        m_chain = ZSTreeArena::make<const Chain>(level, m_chain->outer, m_chain->depth);
        // A listing already made has to follow the new link; one not yet made will be read from
        // the chain later.
        if (m_listed)
            m_textLists.back() = std::move(level);
        return;
    }
    m_textLists.back() = std::move(level);
}

ZQListStyle::ChainPtr ZQListStyle::chain() const
{
    if (!m_chain) {
        ChainPtr built;
        // Each link takes the previous one as its outer, so the last level ends up at the head. A
        // style without levels yields a null chain, which callers have to expect.
        for (const ZQTextListPtr& level : m_textLists)
            built = ZSTreeArena::make<const Chain>(level, built, (built ? built->depth : 0) + 1);
        m_chain = built;
    }
    return m_chain;
}

void ZQListStyle::increaseLevel()
{
    auto& levels = textLists();
    if (levels.empty())
        return;
    auto level = ZQTextList::initWithMarkerFormat(levels.back()->richMarkerFormat(), 1);
    // The factory started the index at 1 together with the starting number; the new level begins
    // at 0, before its first item.
    level->setListIndex(0);
    levels.push_back(std::move(level));
}

bool ZQListStyle::decreaseLevel()
{
    auto& levels = textLists();
    if (levels.size() < 2)
        return false;
    levels.pop_back();
    levels.back()->setListIndex(0);
    return true;
}

void ZQListStyle::parentLists(const std::vector<ZQTextListPtr>& lists)
{
    auto& levels = textLists();
    // Inserts the given level objects themselves, not copies. The argument must not be this
    // style's own vector, as insert cannot take a range from the vector it grows.
    levels.insert(levels.begin(), lists.begin(), lists.end());
}

void ZQListStyle::resetParentLists()
{
    auto& levels = textLists();
    // The check also covers an empty style, where end() - 1 would not be valid.
    if (levels.size() > 1)
        levels.erase(levels.begin(), levels.end() - 1);
}

std::shared_ptr<const plat::Regex> ZQListStyle::richListMakerRegex(const QString& markerFormat)
{
    struct Row {
        const char* prefix;
        std::shared_ptr<const plat::Regex> regex;
    };
    // The patterns are compiled once, on the first call, and the same regex objects are handed to
    // every caller.
    static const std::vector<Row> rows = [] {
        // Prefixes include the closing brace, so none is the start of another and the order of
        // rows does not matter. Both "{decimal}." and "{decimal})" get the first pattern, which
        // accepts "12. " and "12) " alike but needs a blank after the mark.
        const std::pair<const char*, const char*> table[] = {
            {"{decimal}", "^\\s*\\d+[).]\\s+"},
            {"{hyphen}", "^\\s*\\p{P}\\s+"},
            {"{disc}", "^\\s*\\p{P}\\s+"},
            {"{circle}", "^\\s*\\p{S}\\s+"},
            {"{check}", "^\\s*\\p{S}\\s+"},
            {"{lower-roman}", "^\\s*[mdclxvi]+\\.\\s+"},
            {"{upper-roman}", "^\\s*[MDCLXVI]+\\.\\s+"},
            {"{cjk-heavenly-stem}", "^\\s*\\p{L}\\s+"},
            {"{lower-alpha}", "^\\s*[a-z]+[).]\\s+"},
            {"{upper-alpha}", "^\\s*[A-Z]+[).]\\s+"},
        };
        std::vector<Row> compiled;
        for (const auto& [prefix, pattern] : table)
            compiled.push_back(Row{prefix, plat::Regex::create(QString::fromLatin1(pattern))});
        return compiled;
    }();
    for (const Row& row : rows) {
        if (markerFormat.startsWith(QLatin1String(row.prefix)))
            return row.regex;
    }
    qWarning().noquote() << QStringLiteral("Unable to decide list marker regex %1").arg(markerFormat);
    return nullptr;
}

qint64 ZQListStyle::parseListIndex(const QString& string, plat::Range markerRange)
{
    // Clamped to the string, so a range reaching outside it reads only the characters that exist.
    const qsizetype end = std::min<qsizetype>(markerRange.end(), string.size());
    qsizetype i = std::max<qsizetype>(markerRange.location, 0);
    while (i < end && !(string[i] >= u'0' && string[i] <= u'9'))
        ++i;
    qint64 value = 0;
    // The limit is tested before each step: a value below 2^58, times 10 plus a digit, still fits
    // in 63 bits. A longer run of digits is therefore cut short rather than overflowing.
    while (i < end && string[i] >= u'0' && string[i] <= u'9' && value < (qint64(1) << 58))
        value = value * 10 + (string[i++].unicode() - u'0');
    return value;
}

bool ZQListStyle::isEqual(const plat::Object& other) const
{
    const auto* o = dynamic_cast<const ZQListStyle*>(&other);
    // Equal depth is what lets the code below walk both styles in step, without checking the
    // second one's end.
    if (!o || o->m_markerRange != m_markerRange || o->depth() != depth() || o->m_level != m_level)
        return false;
    if (m_chain && o->m_chain) {
        // Shared outer levels are the same objects: the walk stops where the chains meet.
        for (const Chain *a = m_chain.get(), *b = o->m_chain.get(); a && a != b; a = a->outer.get(), b = b->outer.get()) {
            if (!a->level->isEqual(*b->level))
                return false;
        }
        return true;
    }
    // At least one style has no chain, so both are compared as vectors, and a chained one is
    // listed on the way.
    const auto& mine = textLists();
    const auto& theirs = o->textLists();
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (!mine[i]->isEqual(*theirs[i]))
            return false;
    }
    return true;
}

std::size_t ZQListStyle::hash() const
{
    // Uses only values that isEqual requires to match, so equal styles hash alike. Reading depth()
    // avoids listing the chain; styles that differ only in their levels' formats share a hash.
    return qHashMulti(0, std::size_t(depth()), m_level);
}

std::shared_ptr<plat::Object> ZQListStyle::copy() const
{
    // Copied from the chain in place: listing it first would leave a vector
    // in every item's style a line's tab is made from.
    TextLists levels(static_cast<std::size_t>(depth()));
    if (m_chain) {
        // Filled from the end, as the chain starts with the innermost level.
        std::size_t i = levels.size();
        for (const Chain* link = m_chain.get(); link; link = link->outer.get())
            levels[--i] = plat::objectCast<ZQTextList>(link->level->copy());
    } else {
        for (std::size_t i = 0; i < levels.size(); ++i)
            levels[i] = plat::objectCast<ZQTextList>(m_textLists[i]->copy());
    }
    auto style = ZSTreeArena::make<ZQListStyle>(std::move(levels));
    style->m_isInvalid = m_isInvalid;
    style->m_level = m_level;
    return style;
}

std::shared_ptr<ZQListStyle> ZQListStyle::copySharingOuterLevels() const
{
    auto style = ZSTreeArena::make<ZQListStyle>(TextLists());
    // chain() links up the levels of a style that had only a vector, so its outer links can be
    // shared. With no levels it is null, and the copy must stay listed with its empty vector.
    if (const ChainPtr levels = chain()) {
        style->m_chain = ZSTreeArena::make<const Chain>(plat::objectCast<ZQTextList>(levels->level->copy()),
                                                       levels->outer, levels->depth);
        style->m_listed = false;
    }
    style->m_isInvalid = m_isInvalid;
    style->m_level = m_level;
    return style;
}

QString ZQListStyle::description() const
{
    QStringList levels;
    for (const ZQTextListPtr& level : textLists())
        levels << level->description();
    // Null for a style without levels, for which the starting number and index are printed as 0.
    const ZQTextListPtr last = innermost();
    return QStringLiteral("%1 - TextList %2 %3; MarkerRange %4; StartIdx: %5; Index: %6; Level %7")
        .arg(className())
        .arg(depth())
        .arg(QStringLiteral("(") + levels.join(QStringLiteral(", ")) + QStringLiteral(")"))
        .arg(plat::toString(m_markerRange))
        .arg(last ? last->startingItemNumber() : 0)
        .arg(last ? last->listIndex() : 0)
        .arg(m_level);
}

// Neither the level nor the marker range is archived: decoding counts the level anew and leaves
// the range unset.
void ZQListStyle::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    plat::ValueList levels;
    for (const ZQTextListPtr& level : textLists())
        levels.push_back(plat::Value(level));
    coder.encodeValue(QStringLiteral("textLists"), plat::Value(std::move(levels)));
    coder.encodeBool(QStringLiteral("isInvalid"), m_isInvalid);
}
