/*
 * Sends attributed text through the keyed archiver and back, and hands the unarchiver archives
 * that a normal text would not produce. The round trips compare values, object identity and
 * archive size, to show that equal or shared contents are stored once. For the rejections, small
 * local classes report the class name of a real type and write fields of the test's choosing, so
 * the decoder for that name meets them. One archive is written directly as CBOR, to control the
 * order and repetition of its keys.
 */
#include "platform/foundation/KeyedArchive.h"
#include "platform/text/AttributedText.h"
#include "platform/text/Color.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"

#include <QCborStreamWriter>
#include <gtest/gtest.h>

namespace {

using namespace plat;

TEST(TextCoding, AttributedTextKeepsValuesAndSharing)
{
    auto style = ParagraphStyle::create();
    style->setTabStops({TextTab::create(TextAlignment::Left, 36), TextTab::create(TextAlignment::Right, 72)});
    style->setHeadIndent(12);
    style->setTextLists({TextList::create("{decimal}.", 0, 3)});
    const auto font = Font::create("Menlo", 13, true, false);
    MutableAttributedString text(QStringLiteral("one two three"));
    // The runs cover 0 to 2 and 8 to 12 of 13 characters, leaving 3 to 7 bare, so the round trip
    // must also keep a stretch without attributes.
    text.setAttributes(Attributes{{FontAttribute, Value(font)}, {ParagraphStyleAttribute, Value(style)}}, Range(0, 3));
    text.setAttributes(Attributes{{FontAttribute, Value(font)}, {ForegroundColorAttribute, Value(Color::rgba(0.1, 0.2, 0.3, 0.4))}},
                       Range(8, 5));

    QString error;
    const QByteArray data = KeyedArchiver::archivedData(AttributedText::create(text), &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    const auto decoded = objectCast<AttributedText>(KeyedUnarchiver::unarchiveObject(data, &error));
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(decoded->text(), AttributedString(text));
    // One font object in two runs stays one object.
    EXPECT_EQ(decoded->text().attributeAtIndex(FontAttribute, 0).toObject(),
              decoded->text().attributeAtIndex(FontAttribute, 9).toObject());
    const auto back = decoded->text().attributeAtIndex(ParagraphStyleAttribute, 0).toObject<ParagraphStyle>();
    EXPECT_TRUE(back->isEqual(*style));
}

TEST(TextCoding, EqualValuesAreArchivedOnce)
{
    // Styling gives every run its own font and paragraph style objects; an
    // archive of them must not grow with the number of runs.
    const auto archive = [](int runs, bool distinct) {
        MutableAttributedString text(QString(runs * 2, QLatin1Char('x')));
        for (int i = 0; i < runs; ++i) {
            auto style = ParagraphStyle::create();
            // With distinct set, run i gets head indent i, so no two styles are equal; otherwise
            // they all have 12.
            style->setHeadIndent(distinct ? i : 12);
            // Bold alternates from run to run, so neighbours differ even when the indents agree
            // and cannot merge into one run.
            text.setAttributes(Attributes{{FontAttribute, Value(Font::create("Menlo", 13, i % 2 == 0, false))},
                                          {ParagraphStyleAttribute, Value(style)}},
                               Range(i * 2, 2));
        }
        return KeyedArchiver::archivedData(AttributedText::create(text));
    };
    const QByteArray few = archive(10, false);
    const QByteArray many = archive(1000, false);
    ASSERT_FALSE(few.isEmpty());
    // The larger archive has 990 more runs and 120000 bytes of headroom, about 121 bytes for each
    // added run. Both texts use the same two font values and one style value, so the growth should
    // pay for run entries alone.
    EXPECT_LT(many.size(), few.size() + 1000 * 120) << "equal values are stored per run";

    // Distinct values all survive, and equal ones decode equal.
    const QByteArray data = archive(50, true);
    QString error;
    const auto decoded = objectCast<AttributedText>(KeyedUnarchiver::unarchiveObject(data, &error));
    ASSERT_TRUE(decoded) << error.toStdString();
    for (int i = 0; i < 50; ++i) {
        const auto style = decoded->text().attributeAtIndex(ParagraphStyleAttribute, i * 2).toObject<ParagraphStyle>();
        ASSERT_TRUE(style);
        EXPECT_EQ(style->headIndent(), i);
        const auto font = decoded->text().attributeAtIndex(FontAttribute, i * 2).toObject<Font>();
        EXPECT_EQ(font->isBold(), i % 2 == 0);
    }
}

} // namespace

namespace {

TEST(TextCoding, UnreadableImageBytesFailTheArchive)
{
    // Archives under the class name Image, so the image decoder is given a data field whose four
    // bytes do not form an image.
    class JunkImage : public plat::Object {
    public:
        QString className() const override { return QStringLiteral("Image"); }
        bool supportsCoding() const override { return true; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override { c.encodeData("data", QByteArray("junk")); }
    };
    QString error;
    EXPECT_FALSE(plat::KeyedUnarchiver::unarchiveObject(plat::KeyedArchiver::archivedData(std::make_shared<JunkImage>()), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace

namespace {

// An archive of text whose one run has the given range.
QByteArray textArchiveWithRun(const QString& string, plat::Range range)
{
    // Takes the class name of attributed text, so that its decoder reads these fields. The runs
    // field is a list of dictionaries, one per run, with a range and its attributes.
    class ForgedText : public plat::Object {
    public:
        ForgedText(QString string, plat::Range range) : m_string(std::move(string)), m_range(range) {}
        QString className() const override { return QStringLiteral("AttributedString"); }
        bool supportsCoding() const override { return true; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override
        {
            c.encodeString(QStringLiteral("string"), m_string);
            c.encodeValue(QStringLiteral("runs"),
                          plat::Value(plat::ValueList{plat::Value(plat::ValueMap{
                              {QStringLiteral("range"), plat::Value(m_range)},
                              {QStringLiteral("attributes"), plat::Value(plat::ValueMap{})}})}));
        }

    private:
        QString m_string;
        plat::Range m_range;
    };
    return plat::KeyedArchiver::archivedData(std::make_shared<ForgedText>(string, range));
}

TEST(TextCoding, RunRangesBeyondTheTextFailTheArchive)
{
    // Two to the 62nd fits a signed 64-bit integer, but location plus length is then 2^63, one
    // more than the largest value. A bounds check that adds the two before comparing would
    // overflow; Range(1, max) and Range(max, 1) reach the same sum from the edge.
    const qsizetype huge = qsizetype(1) << 62;
    const qsizetype max = std::numeric_limits<qsizetype>::max();
    // The text is "abc", of length 3. {3, 0} is an empty run at the very end and is accepted, {4,
    // 0} is just as empty but starts past the end, and {2, 2} would end at 4.
    struct Case {
        plat::Range range;
        bool accepted;
    } cases[] = {
        {plat::Range(0, 3), true},          {plat::Range(3, 0), true},
        {plat::Range(2, 2), false},         {plat::Range(4, 0), false},
        {plat::Range(huge, huge), false},   {plat::Range(1, max), false},
        {plat::Range(max, 1), false},       {plat::Range(-1, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.location << ", " << c.range.length);
        QString error;
        const auto decoded = plat::KeyedUnarchiver::unarchiveObject(textArchiveWithRun(QStringLiteral("abc"), c.range), &error);
        EXPECT_EQ(bool(decoded), c.accepted) << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.accepted);
    }
}

} // namespace

namespace {

// An archive of "abcd" whose runs are the given table of lengths and dictionaries.
QByteArray textArchiveWithRunTable(plat::ValueList table)
{
    // Writes attributeRuns, a flat list that alternates a length with a dictionary, where an empty
    // Value stands for no attributes. Unlike runs, it gives no locations: a run starts where the
    // lengths before it add up to.
    class ForgedTable : public plat::Object {
    public:
        explicit ForgedTable(plat::ValueList table) : m_table(std::move(table)) {}
        QString className() const override { return QStringLiteral("AttributedString"); }
        bool supportsCoding() const override { return true; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override
        {
            c.encodeString(QStringLiteral("string"), QStringLiteral("abcd"));
            c.encodeValue(QStringLiteral("attributeRuns"), plat::Value(m_table));
        }

    private:
        plat::ValueList m_table;
    };
    return plat::KeyedArchiver::archivedData(std::make_shared<ForgedTable>(std::move(table)));
}

TEST(TextCoding, RunTablesMustTileTheTextExactly)
{
    using plat::Value;
    const Value font(plat::Font::create("Menlo", 13, false, false));
    // The lengths must add up to 4: 1 and 3 do, 1 and 2 stop short, 4 and 1 run over. A right sum
    // is not enough, since -1 and 5 also make 4 and are refused. Two lengths of 2^62 overflow when
    // added. The length must also be stored as an integer, so 4.0 and "4" fail.
    struct Case {
        const char* name;
        plat::ValueList table;
        bool accepted;
    } cases[] = {
        {"two runs", {Value(1), Value(), Value(3), Value()}, true},
        {"too short", {Value(1), Value(), Value(2), Value()}, false},
        {"too long", {Value(4), Value(), Value(1), Value()}, false},
        {"negative", {Value(-1), Value(), Value(5), Value()}, false},
        {"huge", {Value(qint64(1) << 62), Value(), Value(qint64(1) << 62), Value()}, false},
        {"odd count", {Value(4)}, false},
        {"no runs", {}, false},
        {"length not a number", {Value("4"), Value()}, false},
        {"length a double", {Value(4.0), Value()}, false},
        {"length a double past any integer", {Value(7.5e199), Value()}, false},
        {"a font for a dictionary", {Value(4), font}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto decoded = plat::KeyedUnarchiver::unarchiveObject(textArchiveWithRunTable(c.table), &error);
        EXPECT_EQ(bool(decoded), c.accepted) << error.toStdString();
    }
}

TEST(TextCoding, RunsSharingADictionaryStoreItOnce)
{
    // A page's runs repeat a few dictionaries: the archive grows by a few bytes a run.
    const auto archive = [](int runs) {
        plat::MutableAttributedString text(QString(runs, QLatin1Char('x')));
        // A new font is created for each character, so the sharing has to come from equal
        // contents, not from a common object. Bold alternates, which keeps neighbours from merging
        // and leaves two different dictionaries in the whole text.
        for (int i = 0; i < runs; ++i)
            text.setAttributes(plat::Attributes{{plat::FontAttribute, plat::Value(plat::Font::create("Menlo", 13, i % 2 == 0, false))},
                                                {QStringLiteral("ZQTAFilterItalic"), plat::Value(QStringLiteral("Italic"))}},
                               plat::Range(i, 1));
        return plat::KeyedArchiver::archivedData(plat::AttributedText::create(text));
    };
    const QByteArray few = archive(10);
    const QByteArray many = archive(1010);
    // Both archives carry the same two dictionaries, so the difference leaves the cost of 1000
    // more runs, at under 12 bytes each.
    EXPECT_LT(many.size() - few.size(), 1000 * 12);
    const auto decoded = plat::objectCast<plat::AttributedText>(plat::KeyedUnarchiver::unarchiveObject(many));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->text().attributeAtIndex(plat::FontAttribute, 7).toObject<plat::Font>()->isEqual(
        *plat::Font::create("Menlo", 13, false, false)));
}

} // namespace

namespace {

// An archive of "abcd" in one run, written by hand: the font's fields in
// another order than its decoder reads them (and "bold" missing), and the
// dictionary's names out of order, one given twice, one null.
QByteArray handWrittenTextArchive(bool keyNotText)
{
    // A reference to another object is a tagged integer, the object's index in $objects.
    const auto reference = [](QCborStreamWriter& w, qint64 index) {
        w.append(QCborTag(0x51524132));
        w.append(index);
    };
    QByteArray data;
    QCborStreamWriter w(&data);
    // Containers are opened with their item count, so a change to the entries must change the
    // count too. The five keys here are $archiver, $version, $classes, $objects and $root.
    w.startMap(5);
    w.append(QLatin1String("$archiver"));
    w.append(QLatin1String("QuorvelKeyedArchive"));
    w.append(QLatin1String("$version"));
    w.append(1);
    w.append(QLatin1String("$classes"));
    w.startArray(3);
    w.append(QLatin1String("Font"));
    w.append(QLatin1String("AttributeSet"));
    w.append(QLatin1String("AttributedString"));
    w.endArray();
    w.append(QLatin1String("$objects"));
    // Each object is a pair: the index of its class in $classes, then a map of its fields. Objects
    // 0, 1 and 2 are the font, the dictionary and the text.
    w.startArray(3);
    w.startArray(2);
    w.append(0);
    w.startMap(3);
    w.append(QLatin1String("italic"));
    w.append(true);
    w.append(QLatin1String("size"));
    w.append(9.0);
    w.append(QLatin1String("family"));
    w.append(QLatin1String("Menlo"));
    w.endMap();
    w.endArray();
    w.startArray(2);
    w.append(1);
    w.startMap(1);
    w.append(QLatin1String("attributes"));
    // Four entries are counted although zq comes twice, as the count is of pairs written, not of
    // different names.
    w.startMap(4);
    w.append(QLatin1String("zq"));
    w.append(1);
    // CBOR lets a map key be a number, so this archive is still well formed and has to be refused
    // for what the key means.
    if (keyNotText)
        w.append(7);
    else
        w.append(QLatin1String("NSFont"));
    reference(w, 0);
    w.append(QLatin1String("zq"));
    w.append(2);
    w.append(QLatin1String("gone"));
    w.append(nullptr);
    w.endMap();
    w.endMap();
    w.endArray();
    w.startArray(2);
    w.append(2);
    w.startMap(2);
    w.append(QLatin1String("attributeRuns"));
    w.startArray(2);
    w.append(4);
    reference(w, 1);
    w.endArray();
    w.append(QLatin1String("string"));
    w.append(QLatin1String("abcd"));
    w.endMap();
    w.endArray();
    w.endArray();
    w.append(QLatin1String("$root"));
    reference(w, 2);
    w.endMap();
    return data;
}

TEST(TextCoding, FieldsAndDictionariesReadInAnyOrder)
{
    QString error;
    const auto decoded =
        plat::objectCast<plat::AttributedText>(plat::KeyedUnarchiver::unarchiveObject(handWrittenTextArchive(false), &error));
    ASSERT_TRUE(decoded) << error.toStdString();
    plat::Range run;
    const plat::Attributes attributes = decoded->text().attributesAtIndex(0, &run);
    EXPECT_EQ(run, plat::Range(0, 4));
    // Of a name given twice the last counts; a null entry is no entry.
    EXPECT_EQ(attributes, (plat::Attributes{{plat::FontAttribute, plat::Value(plat::Font::create("Menlo", 9, false, true))},
                                            {QStringLiteral("zq"), plat::Value(2)}}));
    // Names stay in order, so a dictionary built entry by entry is the same.
    std::vector<QString> names;
    for (const auto& [name, value] : attributes)
        names.push_back(name);
    // The archive gives zq first, yet the font's name is listed ahead of it.
    EXPECT_EQ(names, (std::vector<QString>{plat::FontAttribute, QStringLiteral("zq")}));

    // This archive differs from the accepted one in a single key, so the refusal can be put down
    // to that key.
    EXPECT_FALSE(plat::KeyedUnarchiver::unarchiveObject(handWrittenTextArchive(true), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace

// A decoded text is taken out of its object only when nothing else holds the
// object: a text shared in the graph stays whole for its other holders.
TEST(TextCoding, TakingTheTextOutOfAnObjectLeavesOtherHoldersTheirs)
{
    plat::MutableAttributedString text(QStringLiteral("ab\ncd"));
    text.addAttribute(QStringLiteral("k"), plat::Value(1), plat::Range(1, 2));

    auto shared = plat::AttributedText::create(text);
    const auto other = shared;
    EXPECT_EQ(plat::AttributedText::take(std::move(shared)), plat::AttributedString(text));
    EXPECT_EQ(other->text(), plat::AttributedString(text));

    // Here the argument is the sole holder, so the text may be moved out; the result must equal
    // the one a shared object gives.
    EXPECT_EQ(plat::AttributedText::take(plat::AttributedText::create(plat::AttributedString(text))),
              plat::AttributedString(text));
    // A null object gives an empty text.
    EXPECT_EQ(plat::AttributedText::take(nullptr), plat::AttributedString());
}
