// Archiving of the text values: fonts, tab stops, text lists, paragraph styles
// and attributed strings.

#include "platform/foundation/KeyedArchive.h"
#include "platform/text/AttributedText.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextList.h"

#include <typeinfo>

namespace plat {

namespace {

// A hash for finding equal dictionaries: scalars by value, objects by their
// own hash. An object class whose equality outgrows its hash only costs a
// dictionary stored twice, never a wrong match: matches are checked by equality.
std::size_t valueHash(const Value& value)
{
    // Lists and maps add only their size, so nested containers are not walked; two different lists
    // of three items share a hash and the equality check tells them apart.
    struct Visitor {
        std::size_t operator()(std::monostate) const { return 0; }
        std::size_t operator()(bool b) const { return b ? 1 : 2; }
        std::size_t operator()(qint64 i) const { return std::hash<qint64>()(i); }
        std::size_t operator()(double x) const { return std::hash<double>()(x); }
        std::size_t operator()(const QString& s) const { return qHash(s); }
        std::size_t operator()(const QByteArray& b) const { return qHash(b); }
        std::size_t operator()(Range r) const { return qHashMulti(0, r.location, r.length); }
        std::size_t operator()(const std::shared_ptr<ValueList>& list) const { return list ? list->size() : 0; }
        std::size_t operator()(const std::shared_ptr<ValueMap>& map) const { return map ? map->size() : 0; }
        std::size_t operator()(const ObjectPtr& o) const
        {
            return o ? o->hash() : 0;
        }
    };
    return std::visit(Visitor{}, value.storage());
}

// One attribute dictionary in an archive. Runs with equal dictionaries refer to
// one archived set, so a page's thousands of runs store their few distinct
// dictionaries once and decode each once.
class AttributeSet final : public Object {
public:
    explicit AttributeSet(Attributes attributes) : m_attributes(std::move(attributes)) {}
    const Attributes& attributes() const { return m_attributes; }

    QString className() const override { return QStringLiteral("AttributeSet"); }
    bool isEqual(const Object& other) const override
    {
        const auto* o = dynamic_cast<const AttributeSet*>(&other);
        return o && o->m_attributes == m_attributes;
    }
    // Starts from the number of entries and folds in each name and value as the loop meets them.
    // Equal dictionaries must therefore be walked in the same order, or equal sets would get
    // different hashes and be stored twice.
    std::size_t hash() const override
    {
        std::size_t h = m_attributes.size();
        for (const auto& [name, value] : m_attributes)
            h = qHashMulti(h, name, valueHash(value));
        return h;
    }
    bool supportsCoding() const override { return true; }
    // AttributedText::encodeWithCoder() makes a new set object for every run that has attributes,
    // so sharing by address would find no repeats. isEqual() and hash() above supply the
    // comparison by value.
    bool archivesByValue() const override { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeValue(QStringLiteral("attributes"), Value(m_attributes.map()));
    }

private:
    Attributes m_attributes;
};

// The first form of the runs: a list of {range, attributes} maps.
bool decodeRunMaps(KeyedUnarchiver& c, MutableAttributedString& text)
{
    const QString& string = text.string();
    const Value runs = c.decodeValue(QStringLiteral("runs"));
    // Nothing here asks the ranges to meet end to end, unlike in the compact form: each run is
    // applied by itself, in list order, and a bad one stops the loop with the earlier ones already
    // applied.
    for (const Value& run : runs.toList()) {
        const ValueMap& fields = run.toMap();
        const auto at = [&](const char* key) {
            const auto it = fields.find(QLatin1String(key));
            return it == fields.end() ? Value() : it->second;
        };
        // With 10 characters, {8, 2} passes because 2 is not more than 10 - 8, {8, 3} is refused,
        // and an empty range at 10 is accepted. The sign and location tests come first, so the
        // subtraction stays between 0 and the size.
        const Range range = at("range").toRange();
        // Compared without adding: a forged {2^62, 2^62} would overflow the end.
        if (range.location < 0 || range.length < 0 || range.location > string.size()
            || range.length > string.size() - range.location)
            return false;
        text.setAttributes(Attributes(at("attributes").toMap()), range);
    }
    return true;
}

// The compact form: lengths and dictionaries alternating, end to end. Read
// straight into the runs: a page has a hundred thousand of them, and a list
// of values between cost as much again in memory.
bool decodeRunTable(KeyedUnarchiver& c, MutableAttributedString& text)
{
    std::vector<AttributeRun> runs;
    // Outside the callback because it carries the length read at an even index over to the
    // dictionary at the next odd one: 5, A, 3, null becomes five characters with A and three
    // without attributes.
    qsizetype length = 0;
    const bool read = c.decodeItems(QStringLiteral("attributeRuns"), [&](Value&& item, std::size_t index, std::size_t count) {
        if (index == 0) {
            // An odd count would leave a last length without its dictionary. The count is known at
            // the first item, so this is settled before memory is reserved.
            if (count % 2 != 0)
                return false;
            runs.reserve(count / 2);
        }
        if (index % 2 == 0) {
            if (!item.isInteger())
                return false;
            length = qsizetype(item.toInteger());
            return true;
        }
        // Null stands for a run without attributes; the encoder writes it in place of an empty
        // set.
        if (item.isNull()) {
            runs.push_back(AttributeRun{length, Attributes()});
            return true;
        }
        const ObjectPtr* object = std::get_if<ObjectPtr>(&item.storage());
        if (!object || !*object)
            return false;
        const Object& held = **object;
        // AttributeSet is final, so the exact type is enough to make the static_cast below valid.
        // The null test has to come before the dereference above.
        if (typeid(held) != typeid(AttributeSet))
            return false;
        runs.push_back(AttributeRun{length, static_cast<const AttributeSet&>(held).attributes()});
        return true;
    });
    // Up to here the lengths have not been compared with the text, nor their signs looked at. The
    // result of setAttributeRuns() counts as much as that of the reading, and a false from either
    // becomes the caller's decoding error.
    return read && text.setAttributeRuns(runs);
}

// Items for which toObject() gives null are left out, so the result holds no null pointers but can
// be shorter than the list.
template <typename T>
std::vector<std::shared_ptr<T>> objectsOf(const Value& list)
{
    std::vector<std::shared_ptr<T>> out;
    for (const Value& item : list.toList()) {
        if (auto object = item.toObject<T>())
            out.push_back(std::move(object));
    }
    return out;
}

// The lambda runs for its effect while this file's static objects are initialised, so nobody has
// to call it; the bool only gives it something to initialise. Each registered name selects its
// decoder, and the keys read inside must stay the same as those written by the matching
// encodeWithCoder(), or the field is not found again.
[[maybe_unused]] const bool textCodingRegistered = [] {
    KeyedUnarchiver::registerClass(QStringLiteral("Font"), [](KeyedUnarchiver& c) -> ObjectPtr {
        // C++ leaves the order of evaluating these arguments open. That does no harm here, since
        // each value is looked up by its key and not by its position.
        return Font::create(c.decodeString(QStringLiteral("family")), c.decodeDouble(QStringLiteral("size")),
                            c.decodeBool(QStringLiteral("bold")), c.decodeBool(QStringLiteral("italic")));
    });
    KeyedUnarchiver::registerClass(QStringLiteral("TextTab"), [](KeyedUnarchiver& c) -> ObjectPtr {
        return TextTab::create(TextAlignment(c.decodeInteger(QStringLiteral("alignment"))),
                               c.decodeDouble(QStringLiteral("location")));
    });
    KeyedUnarchiver::registerClass(QStringLiteral("TextList"), [](KeyedUnarchiver& c) -> ObjectPtr {
        return TextList::create(c.decodeString(QStringLiteral("markerFormat")),
                                unsigned(c.decodeInteger(QStringLiteral("options"))),
                                c.decodeInteger(QStringLiteral("startingItemNumber")));
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ParagraphStyle"), [](KeyedUnarchiver& c) -> ObjectPtr {
        // Mirrors ParagraphStyle::encodeWithCoder() field by field. A field added to the style has
        // to be added in both places, or it is lost on the way through an archive.
        auto style = ParagraphStyle::create();
        style->setTabStops(objectsOf<TextTab>(c.decodeValue(QStringLiteral("tabStops"))));
        style->setDefaultTabInterval(c.decodeDouble(QStringLiteral("defaultTabInterval")));
        style->setHeadIndent(c.decodeDouble(QStringLiteral("headIndent")));
        style->setFirstLineHeadIndent(c.decodeDouble(QStringLiteral("firstLineHeadIndent")));
        style->setTailIndent(c.decodeDouble(QStringLiteral("tailIndent")));
        style->setLineSpacing(c.decodeDouble(QStringLiteral("lineSpacing")));
        style->setLineHeightMultiple(c.decodeDouble(QStringLiteral("lineHeightMultiple")));
        style->setParagraphSpacing(c.decodeDouble(QStringLiteral("paragraphSpacing")));
        style->setParagraphSpacingBefore(c.decodeDouble(QStringLiteral("paragraphSpacingBefore")));
        style->setAlignment(TextAlignment(c.decodeInteger(QStringLiteral("alignment"))));
        style->setTextLists(objectsOf<TextList>(c.decodeValue(QStringLiteral("textLists"))));
        return style;
    });
    KeyedUnarchiver::registerClass(QStringLiteral("AttributeSet"), [](KeyedUnarchiver& c) -> ObjectPtr {
        // Straight into the dictionary's table, without a map between.
        Attributes::Entries entries;
        c.decodeEntries(QStringLiteral("attributes"), entries);
        return std::make_shared<AttributeSet>(Attributes::fromEntries(std::move(entries)));
    });
    KeyedUnarchiver::registerClass(QStringLiteral("AttributedString"), [](KeyedUnarchiver& c) -> ObjectPtr {
        MutableAttributedString text(c.decodeString(QStringLiteral("string")));
        // The key present picks the form. AttributedText::encodeWithCoder() writes only
        // "attributeRuns", so the other branch serves archives in the first form.
        const bool compact = c.containsValue(QStringLiteral("attributeRuns"));
        // A decoder that fails may already have applied some runs. The text is still local here,
        // so returning null drops it and no half-attributed string gets out.
        if (!(compact ? decodeRunTable(c, text) : decodeRunMaps(c, text))) {
            c.failWithError(QStringLiteral("An attribute run lies outside its text"));
            return nullptr;
        }
        return AttributedText::create(std::move(text));
    });
    return true;
}();

} // namespace

void Font::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeString(QStringLiteral("family"), m_family);
    coder.encodeDouble(QStringLiteral("size"), m_pointSize);
    coder.encodeBool(QStringLiteral("bold"), m_bold);
    coder.encodeBool(QStringLiteral("italic"), m_italic);
}

void TextTab::encodeWithCoder(KeyedArchiver& coder) const
{
    // Stored as a number and cast back on decoding, so the values of the enumerators are part of
    // the archive format: renumbering them would change the alignment of tabs and paragraphs
    // already archived.
    coder.encodeInteger(QStringLiteral("alignment"), qint64(m_alignment));
    coder.encodeDouble(QStringLiteral("location"), m_location);
}

void TextList::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeString(QStringLiteral("markerFormat"), m_markerFormat);
    coder.encodeInteger(QStringLiteral("options"), m_options);
    coder.encodeInteger(QStringLiteral("startingItemNumber"), m_startingItemNumber);
}

void ParagraphStyle::encodeWithCoder(KeyedArchiver& coder) const
{
    // The typed pointers are turned into a list of values, which objectsOf() turns back into typed
    // pointers on decoding.
    ValueList tabs(m_tabStops.begin(), m_tabStops.end());
    ValueList lists(m_textLists.begin(), m_textLists.end());
    coder.encodeValue(QStringLiteral("tabStops"), Value(std::move(tabs)));
    coder.encodeDouble(QStringLiteral("defaultTabInterval"), m_defaultTabInterval);
    coder.encodeDouble(QStringLiteral("headIndent"), m_headIndent);
    coder.encodeDouble(QStringLiteral("firstLineHeadIndent"), m_firstLineHeadIndent);
    coder.encodeDouble(QStringLiteral("tailIndent"), m_tailIndent);
    coder.encodeDouble(QStringLiteral("lineSpacing"), m_lineSpacing);
    coder.encodeDouble(QStringLiteral("lineHeightMultiple"), m_lineHeightMultiple);
    coder.encodeDouble(QStringLiteral("paragraphSpacing"), m_paragraphSpacing);
    coder.encodeDouble(QStringLiteral("paragraphSpacingBefore"), m_paragraphSpacingBefore);
    coder.encodeInteger(QStringLiteral("alignment"), qint64(m_alignment));
    coder.encodeValue(QStringLiteral("textLists"), Value(std::move(lists)));
}

std::shared_ptr<AttributedText> AttributedText::create(const AttributedString& text)
{
    return std::shared_ptr<AttributedText>(new AttributedText(text));
}

std::shared_ptr<AttributedText> AttributedText::create(AttributedString&& text)
{
    return std::shared_ptr<AttributedText>(new AttributedText(std::move(text)));
}

// Moves the text out if this was the last reference and copies it otherwise, so other holders
// never find their text emptied. The caller's pointer is null afterwards in either case, and a
// null pointer gives an empty text.
AttributedString AttributedText::take(std::shared_ptr<AttributedText>&& object)
{
    const std::shared_ptr<AttributedText> held = std::move(object);
    if (!held)
        return {};
    // A count of 1 means that the local pointer is the sole owner. This holds only while no other
    // thread can gain a reference at the same moment, for instance through a weak pointer.
    if (held.use_count() == 1)
        return std::move(held->m_text);
    return held->m_text;
}

bool AttributedText::isEqual(const Object& other) const
{
    const auto* o = dynamic_cast<const AttributedText*>(&other);
    return o && o->m_text == m_text;
}

// Flattens the runs into length, dictionary, length, dictionary. The enumeration goes through the
// whole text from 0, so no locations are stored: "abcde" with its first two characters bold
// becomes 2, the bold set, 3, null, and decodeRunTable() gets the positions back from the order.
void AttributedText::encodeWithCoder(KeyedArchiver& coder) const
{
    ValueList runs;
    m_text.enumerateAttributes(Range(0, m_text.length()), 0, [&](const Attributes& attributes, Range range, bool*) {
        runs.emplace_back(qint64(range.length));
        runs.emplace_back(attributes.isEmpty() ? Value() : Value(ObjectPtr(std::make_shared<AttributeSet>(attributes))));
    });
    coder.encodeString(QStringLiteral("string"), m_text.string());
    coder.encodeValue(QStringLiteral("attributeRuns"), Value(std::move(runs)));
}

} // namespace plat
