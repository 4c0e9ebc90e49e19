/*
 * Sends graphs of Note objects through the archiver and back, then reorders, rebuilds or damages
 * the archive's CBOR to see how the reader answers. sampleGraph supplies the usual graph, and
 * topOf opens an archive as a plain CBOR map that can be edited, encoded again and given to the
 * unarchiver. A refused archive must give both an empty result and an error message, so the tests
 * check the two together. A decode counter shared by all notes shows whether an object referenced
 * twice was decoded once.
 */
#include "platform/foundation/KeyedArchive.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using plat::KeyedArchiver;
using plat::KeyedUnarchiver;
using plat::ObjectPtr;
using plat::Range;
using plat::Value;

// Named, not anonymous: the fixture is the base of the test classes below.
namespace keyed_archive {

// Has one field for each encode call used below, so a single Note exercises them together. The
// keys must match those in decode letter for letter, since a key that is not found reads as
// nothing instead of failing.
class Note : public plat::Object {
public:
    QString className() const override { return QStringLiteral("TestNote"); }
    bool supportsCoding() const override { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeString(QStringLiteral("title"), title);
        coder.encodeInteger(QStringLiteral("count"), count);
        coder.encodeDouble(QStringLiteral("ratio"), ratio);
        coder.encodeBool(QStringLiteral("flag"), flag);
        coder.encodeData(QStringLiteral("bytes"), bytes);
        coder.encodeRange(QStringLiteral("span"), span);
        coder.encodeObject(QStringLiteral("link"), link);
        coder.encodeValue(QStringLiteral("extra"), extra);
    }
    // Two titles steer the failure cases: "reject" reports an error through the coder but still
    // returns a note, and "throw" leaves by an exception. The unarchiver must turn both into a
    // null result with an error.
    static ObjectPtr decode(KeyedUnarchiver& coder)
    {
        ++decoded;
        auto note = std::make_shared<Note>();
        note->title = coder.decodeString(QStringLiteral("title"));
        note->count = coder.decodeInteger(QStringLiteral("count"));
        note->ratio = coder.decodeDouble(QStringLiteral("ratio"));
        note->flag = coder.decodeBool(QStringLiteral("flag"));
        note->bytes = coder.decodeData(QStringLiteral("bytes"));
        note->span = coder.decodeRange(QStringLiteral("span"));
        note->link = coder.decodeObject(QStringLiteral("link"));
        note->extra = coder.decodeValue(QStringLiteral("extra"));
        note->hadTitle = coder.containsValue(QStringLiteral("title"));
        if (note->title == QStringLiteral("reject"))
            coder.failWithError(QStringLiteral("rejected"));
        if (note->title == QStringLiteral("throw"))
            throw std::runtime_error("thrown");
        return note;
    }

    QString title;
    qint64 count = 0;
    double ratio = 0;
    bool flag = false;
    QByteArray bytes;
    Range span;
    ObjectPtr link;
    Value extra;
    bool hadTitle = false;
    // Shared by the whole process: a test that decodes more than once has to reset it before
    // comparing counts.
    static inline int decoded = 0;
};

// An object with no fields, decoded as a Note: every key is missing.
class Blank : public plat::Object {
public:
    QString className() const override { return QStringLiteral("TestBlank"); }
    bool supportsCoding() const override { return true; }
};

class Opaque : public plat::Object {
public:
    QString className() const override { return QStringLiteral("TestOpaque"); }
};

class KeyedArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        KeyedUnarchiver::registerClass(QStringLiteral("TestNote"), &Note::decode);
        KeyedUnarchiver::registerClass(QStringLiteral("TestBlank"), &Note::decode);
        Note::decoded = 0;
    }

    // A root note whose link is also the first element of its extra list.
    static std::shared_ptr<Note> sampleGraph()
    {
        auto child = std::make_shared<Note>();
        child->title = QStringLiteral("child");
        auto root = std::make_shared<Note>();
        root->title = QString::fromUtf8("r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80");
        root->count = -1234567890123;
        root->ratio = 1.6;
        root->flag = true;
        // The explicit length keeps all three bytes; measured as a C string, the literal would be
        // empty because it starts with a zero byte.
        root->bytes = QByteArray("\x00\x01\xFF", 3);
        root->span = Range(plat::NotFound, 0);
        root->link = child;
        // The map pairs 2.0 with 2 to check that a double and an integer of equal value keep their
        // kinds.
        root->extra = plat::ValueList{
            child,
            plat::ValueMap{{"range", Range(3, 4)}, {"double", 2.0}, {"int", 2}, {"none", Value()},
                           {"list", plat::ValueList{true, "s", QByteArray("d")}}},
        };
        return root;
    }

    // Reads the archive with Qt's general CBOR parser, independent of the unarchiver under test.
    // Bytes that do not hold a map would give an empty map here, so callers pass archives the
    // archiver has just made.
    static QCborMap topOf(const QByteArray& archive) { return QCborValue::fromCbor(archive).toMap(); }
};

} // namespace keyed_archive

using namespace keyed_archive;

TEST_F(KeyedArchive, RoundTripKeepsValuesAndSharing)
{
    QString error;
    const QByteArray data = KeyedArchiver::archivedData(sampleGraph(), &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();

    auto root = plat::objectCast<Note>(KeyedUnarchiver::unarchiveObject(data, &error));
    ASSERT_TRUE(root) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const auto original = sampleGraph();
    EXPECT_EQ(root->title, original->title);
    EXPECT_EQ(root->count, original->count);
    EXPECT_EQ(root->ratio, 1.6);
    EXPECT_TRUE(root->flag);
    EXPECT_EQ(root->bytes, original->bytes);
    EXPECT_EQ(root->span, original->span);
    const plat::ValueList& extra = root->extra.toList();
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0].toObject(), root->link); // one object again, not two copies
    EXPECT_EQ(Note::decoded, 2);
    const plat::ValueMap& map = extra[1].toMap();
    EXPECT_EQ(map.at("range"), Value(Range(3, 4)));
    EXPECT_TRUE(map.at("double").isDouble());
    EXPECT_TRUE(map.at("int").isInteger());
    EXPECT_TRUE(map.at("none").isNull());
    EXPECT_EQ(map.at("list"), Value(plat::ValueList{true, "s", QByteArray("d")}));

    // A plain value as the root, and an archive of nothing.
    const Value plain = plat::ValueMap{{"k", plat::ValueList{1, 2.5, "x"}}};
    const auto back = KeyedUnarchiver::unarchiveValue(KeyedArchiver::archivedData(plain), &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
    // A null object is a valid root, so null alone does not mean failure; the error text has to be
    // looked at as well.
    EXPECT_EQ(KeyedUnarchiver::unarchiveObject(KeyedArchiver::archivedData(ObjectPtr()), &error), nullptr);
    EXPECT_TRUE(error.isEmpty());
}

// The top level is read by key and the object table by index, whatever order
// another writer put them in and whatever keys it added between them.
TEST_F(KeyedArchive, TopLevelReadsInAnyKeyOrder)
{
    const QCborMap top = topOf(KeyedArchiver::archivedData(sampleGraph()));
    // Putting $root first makes the reader meet a reference before the table it points into. The
    // second order adds an unknown key whose value contains a nested "$root", which must not be
    // taken for the top-level one.
    const QStringList orders[] = {
        {"$root", "$objects", "$classes", "$version", "$archiver"},
        {"$objects", "extra", "$archiver", "$root", "$classes", "$version"},
    };
    for (const QStringList& order : orders) {
        SCOPED_TRACE(order.join(QLatin1Char(' ')).toStdString());
        // QCborMap keeps insertion order, so filling it key by key fixes the order of the encoded
        // bytes.
        QCborMap reordered;
        for (const QString& key : order)
            reordered.insert(key, key == QLatin1String("extra") ? QCborValue(QCborArray{QCborMap{{"$root", 1}}, 2})
                                                                : top.value(key));
        // SetUp ran only once for both orders; without this reset the second pass would end at 4.
        Note::decoded = 0;
        QString error;
        auto root = plat::objectCast<Note>(KeyedUnarchiver::unarchiveObject(reordered.toCborValue().toCbor(), &error));
        ASSERT_TRUE(root) << error.toStdString();
        EXPECT_EQ(root->title, sampleGraph()->title);
        ASSERT_TRUE(root->link);
        EXPECT_EQ(plat::objectCast<Note>(root->link)->title, QStringLiteral("child"));
        EXPECT_EQ(root->extra.toList().at(0).toObject(), root->link);
        EXPECT_EQ(Note::decoded, 2);
    }
}

TEST_F(KeyedArchive, MissingKeysReadAsNothing)
{
    const QByteArray data = KeyedArchiver::archivedData(std::make_shared<Blank>());
    auto note = plat::objectCast<Note>(KeyedUnarchiver::unarchiveObject(data));
    ASSERT_TRUE(note);
    // decode assigns every field from the coder, so the values checked here are the coder's
    // answers for absent keys and not the initial values in Note. The title must be a null string,
    // not merely an empty one.
    EXPECT_TRUE(note->title.isNull());
    EXPECT_EQ(note->count, 0);
    EXPECT_EQ(note->ratio, 0.0);
    EXPECT_FALSE(note->flag);
    EXPECT_TRUE(note->bytes.isEmpty());
    EXPECT_EQ(note->span, Range(0, 0));
    EXPECT_EQ(note->link, nullptr);
    EXPECT_TRUE(note->extra.isNull());
    EXPECT_FALSE(note->hadTitle);
}

TEST_F(KeyedArchive, GraphsThatCannotBeArchivedGiveNoData)
{
    // The refused object sits in a map inside a field, so the archiver has to notice it while
    // walking nested values, not just at the root.
    auto holdsOpaque = std::make_shared<Note>();
    holdsOpaque->extra = plat::ValueMap{{"x", std::make_shared<Opaque>()}};
    // Two notes that link to each other: the walk from cyclic reaches the second note and comes
    // back to cyclic, which is still being encoded.
    auto cyclic = std::make_shared<Note>();
    cyclic->link = std::make_shared<Note>();
    objectCast<Note>(cyclic->link)->link = cyclic;

    for (const auto& root : {ObjectPtr(holdsOpaque), ObjectPtr(cyclic)}) {
        QString error;
        EXPECT_TRUE(KeyedArchiver::archivedData(root, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
    objectCast<Note>(cyclic->link)->link = nullptr; // let the pair be freed
}

TEST_F(KeyedArchive, ForeignOrDamagedArchivesFailAsAWhole)
{
    const QByteArray valid = KeyedArchiver::archivedData(sampleGraph());
    const QCborMap top = topOf(valid);
    // Taken from a real archive, so the forged references below carry whatever tag the archiver
    // uses.
    const QCborTag referenceTag = top.value(QStringLiteral("$root")).tag();
    const auto edited = [&](const std::function<void(QCborMap&)>& edit) {
        QCborMap copy = top;
        edit(copy);
        return copy.toCborValue().toCbor();
    };
    // Sets one field of object 0, the root note, replacing any value already there. An object
    // entry is an array of class index and field map. Qt's CBOR containers are values, so each
    // level taken out is a copy and has to be put back from the inside out: fields into entry,
    // entry into objects, objects into the top map.
    const auto withObjectField = [&](const QString& key, const QCborValue& value) {
        return edited([&](QCborMap& m) {
            QCborArray objects = m.value(QStringLiteral("$objects")).toArray();
            QCborArray entry = objects.at(0).toArray();
            QCborMap fields = entry.at(1).toMap();
            fields.insert(key, value);
            entry[1] = fields;
            objects[0] = entry;
            m.insert(QStringLiteral("$objects"), objects);
        });
    };

    // The sample has two objects, so valid references are 0 and 1, while 7, 99 and -1 point
    // outside the table. The self reference puts index 0 into the link of object 0, which would
    // need that object before its decoding has finished. The last case is a well-formed archive,
    // but its root is 42, which unarchiveObject cannot return as an object.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"random bytes", QByteArray("\x9f\x12\xff\x00garbage", 11)},
        {"another CBOR shape", QCborValue(QCborArray{1, 2, 3}).toCbor()},
        {"trailing bytes", valid + QByteArray(1, '\0')},
        {"no archiver name", edited([](QCborMap& m) { m.remove(QStringLiteral("$archiver")); })},
        {"newer version", edited([](QCborMap& m) { m.insert(QStringLiteral("$version"), 2); })},
        {"no object table", edited([](QCborMap& m) { m.remove(QStringLiteral("$objects")); })},
        {"root out of range", edited([&](QCborMap& m) { m.insert(QStringLiteral("$root"), QCborValue(referenceTag, 99)); })},
        {"negative reference", edited([&](QCborMap& m) { m.insert(QStringLiteral("$root"), QCborValue(referenceTag, -1)); })},
        {"unknown class", edited([](QCborMap& m) { m.insert(QStringLiteral("$classes"), QCborArray{"NoSuchClass"}); })},
        {"class index out of range", edited([](QCborMap& m) { m.insert(QStringLiteral("$classes"), QCborArray{}); })},
        {"malformed object entry", edited([](QCborMap& m) { m.insert(QStringLiteral("$objects"), QCborArray{QCborArray{0}}); })},
        {"self reference", withObjectField(QStringLiteral("link"), QCborValue(referenceTag, 0))},
        {"nested bad reference", withObjectField(QStringLiteral("extra"), QCborArray{QCborValue(referenceTag, 7)})},
        {"unknown tag", withObjectField(QStringLiteral("extra"), QCborValue(QCborTag(12345), 1))},
        {"map with integer keys", withObjectField(QStringLiteral("extra"), QCborMap{{1, 2}})},
        {"decoder rejects", withObjectField(QStringLiteral("title"), QStringLiteral("reject"))},
        {"decoder throws", withObjectField(QStringLiteral("title"), QStringLiteral("throw"))},
        {"root not an object", KeyedArchiver::archivedData(Value(42))},
    };
    for (const auto& [name, data] : cases) {
        QString error;
        EXPECT_EQ(KeyedUnarchiver::unarchiveObject(data, &error), nullptr) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }

    // Wraps an empty array 2000 times, giving 2001 nested levels. The reader must give up with an
    // error instead of accepting such nesting.
    QCborValue deep = QCborArray{};
    for (int i = 0; i < 2000; ++i)
        deep = QCborArray{deep};
    QString error;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveValue(
        edited([&](QCborMap& m) { m.insert(QStringLiteral("$root"), deep); }), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Truncations always fail; byte flips either fail with a message or give a whole graph.
TEST_F(KeyedArchive, TruncatedAndFlippedArchivesNeverYieldHalfObjects)
{
    const QByteArray valid = KeyedArchiver::archivedData(sampleGraph());
    // Stops one byte short of the full length, since the whole archive is valid; n = 0 is the
    // empty input.
    for (qsizetype n = 0; n < valid.size(); ++n) {
        QString error;
        EXPECT_EQ(KeyedUnarchiver::unarchiveObject(valid.left(n), &error), nullptr) << n;
        EXPECT_FALSE(error.isEmpty()) << n;
    }
    // A fixed seed gives the same masks on every run, so a failing byte position can be
    // reproduced.
    QRandomGenerator random(7);
    for (qsizetype i = 0; i < valid.size(); ++i) {
        // In a CBOR head the top three bits hold the major type, so 0x80 and 0x20 turn an item
        // into another kind, while 0x01 touches the bits below them. The random mask starts at 1
        // because 0 would leave the byte unchanged.
        for (char mask : {char(0x01), char(0x20), char(0x80), char(random.bounded(1, 256))}) {
            QByteArray damaged = valid;
            damaged[i] = char(damaged[i] ^ mask);
            QString error;
            const ObjectPtr object = KeyedUnarchiver::unarchiveObject(damaged, &error);
            // Object and error must agree in both directions: a missing object needs a message,
            // and a returned one must come without. A flip that only changes a stored value may
            // still decode, so neither outcome is demanded.
            EXPECT_EQ(object == nullptr, !error.isEmpty()) << i;
        }
    }
}

// Items whose heads carry their argument in 1, 2, 4 or 8 more bytes (long
// strings, large numbers, references past the 24th object, doubles) read
// whole, and every truncation of them fails.
TEST_F(KeyedArchive, WideHeadsReadWholeAndTruncationsFail)
{
    QString error;
    std::vector<std::shared_ptr<Note>> notes;
    // CBOR lengths and integers up to 23 fit in the head byte. Titles of 24 to 52 characters need
    // one more byte and the last, with 300, needs two. The byte string of 70000 needs four, and
    // the counts grow as powers of four up to 2^58, which needs eight.
    for (int i = 0; i < 30; ++i) {
        auto note = std::make_shared<Note>();
        note->title = QString(i == 29 ? 300 : 24 + i, QLatin1Char('a' + i % 26));
        note->count = qint64(1) << (i * 2);
        note->ratio = i + 0.1;
        note->bytes = QByteArray(i == 28 ? 70000 : i, char(i));
        // Each note links to the one before, so the last note reaches all thirty through link
        // alone.
        if (!notes.empty())
            note->link = notes.back();
        notes.push_back(note);
    }
    // References to the chain's notes, most of them past the 24th object.
    notes.back()->extra = plat::ValueList(notes.begin(), notes.end() - 1);
    const QByteArray data = KeyedArchiver::archivedData(notes.back(), &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();

    auto note = plat::objectCast<Note>(KeyedUnarchiver::unarchiveObject(data, &error));
    ASSERT_TRUE(note) << error.toStdString();
    const plat::ValueList extra = note->extra.toList();
    ASSERT_EQ(extra.size(), 29u);
    // Walks the chain from the root, note 29, down to note 0. extra holds notes 0 to 28, so
    // extra[i] lines up with notes[i], and the root is left out of that comparison.
    for (int i = 29; i >= 0; --i) {
        ASSERT_TRUE(note) << i << error.toStdString();
        EXPECT_EQ(note->title, notes[size_t(i)]->title);
        EXPECT_EQ(note->count, notes[size_t(i)]->count);
        EXPECT_EQ(note->ratio, notes[size_t(i)]->ratio);
        EXPECT_EQ(note->bytes, notes[size_t(i)]->bytes);
        if (i < 29) {
            EXPECT_EQ(extra[size_t(i)].toObject(), note); // shared, not decoded again
        }
        note = plat::objectCast<Note>(note->link);
    }
    // Checked before the truncation loop, whose failed attempts may decode notes and raise the
    // counter.
    EXPECT_EQ(Note::decoded, 30);

    // Cut inside every head and every item, the big byte string stepped over.
    for (qsizetype n = 0; n < data.size(); n += n < 500 || n > data.size() - 2000 ? 1 : 997) {
        error.clear();
        EXPECT_EQ(KeyedUnarchiver::unarchiveObject(data.left(n), &error), nullptr) << n;
        EXPECT_FALSE(error.isEmpty()) << n;
    }
}

// Short texts met again are shared rather than decoded anew: each object
// still reads its own, among near misses (same length, one byte apart,
// non-ASCII) and past the point where no more distinct texts are kept.
TEST_F(KeyedArchive, RepeatedShortTextsReadAsTheirOwn)
{
    std::vector<QString> titles;
    // Gives 1500 distinct titles, each used twice and 1500 places apart: i = 0 and i = 1500 both
    // make "t0".
    for (int i = 0; i < 3000; ++i)
        titles.push_back(QStringLiteral("t%1").arg(i % 1500));
    // "name-a" and "naméa" both take six bytes, while "namé-a" has six characters in seven bytes.
    // The literal for "naméa" is split in two because its last letter would otherwise be read as
    // part of the hex escape.
    for (const char* near : {"name-a", "name-b", "name-A", "nam\xC3\xA9-a", "nam\xC3\xA9" "a", "name-a ", "", "name-a"})
        titles.push_back(QString::fromUtf8(near));
    // Three texts of one letter that differ only in length, 24, 25 and 24 again, so a match on the
    // leading characters alone would mix them up.
    titles.push_back(QString(24, QLatin1Char('x')));
    titles.push_back(QString(25, QLatin1Char('x')));
    titles.push_back(QString(24, QLatin1Char('x')));
    plat::ValueList notes;
    for (const QString& title : titles) {
        auto note = std::make_shared<Note>();
        note->title = title;
        notes.emplace_back(ObjectPtr(note));
    }
    QString error;
    const auto back = KeyedUnarchiver::unarchiveValue(KeyedArchiver::archivedData(Value(notes)), &error);
    ASSERT_TRUE(back) << error.toStdString();
    const plat::ValueList& read = back->toList();
    ASSERT_EQ(read.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(read[i].toObject<Note>()->title, titles[i]) << i;
}

// Other writers may use CBOR's indefinite forms: maps and arrays closed by a
// break, strings sent in chunks. They read like the definite ones, and a
// break missing at any point fails.
TEST_F(KeyedArchive, IndefiniteFormsReadLikeDefiniteOnes)
{
    QByteArray data;
    // Appends a short text item: 0x60 plus the length, then the characters. "$root" gives 0x65 and
    // five bytes. The length shares the head byte, so this form holds only up to 23 characters;
    // the longest text passed here has 12.
    const auto text = [&](const char* s) {
        data.append(char(0x60 + qstrlen(s)));
        data.append(s);
    };
    data.append(char(0xbf)); // map of unstated length
    text("$archiver");
    data.append(char(0x7f)); // "QuorvelKeyedArchive" in two chunks
    text("Quorvel");
    text("KeyedArchive");
    data.append(char(0xff));
    text("$version");
    data.append(char(0x01));
    text("$classes");
    data.append("\x9f\xff", 2); // empty array of unstated length
    text("$objects");
    data.append(char(0x80));
    text("$root");
    data.append(char(0x9f));
    data.append(char(0x7f)); // "abc" as "a" + "bc"
    text("a");
    text("bc");
    data.append(char(0xff));
    data.append("\x5f\x41\x01\x42\x02\x03\xff", 7); // bytes 01 02 03 in two chunks
    data.append(char(0xbf));
    text("k");
    data.append(char(0x01));
    data.append(char(0xff));
    data.append(char(0xff)); // root array
    data.append(char(0xff)); // top map

    QString error;
    const auto root = KeyedUnarchiver::unarchiveValue(data, &error);
    ASSERT_TRUE(root) << error.toStdString();
    EXPECT_EQ(*root, Value(plat::ValueList{"abc", QByteArray("\x01\x02\x03", 3), plat::ValueMap{{"k", 1}}}));

    // Even n = size - 1 must fail: it lacks only the break that closes the top map.
    for (qsizetype n = 0; n < data.size(); ++n) {
        error.clear();
        EXPECT_FALSE(KeyedUnarchiver::unarchiveValue(data.left(n), &error)) << n;
        EXPECT_FALSE(error.isEmpty()) << n;
    }
}

// Fields are found among keys that differ in length or only past ASCII, and
// keys shared by many maps (decoded once and reused) keep their own values.
TEST_F(KeyedArchive, KeysAreMatchedExactlyAmongNearMisses)
{
    QCborMap top = topOf(KeyedArchiver::archivedData(sampleGraph()));
    QCborArray objects = top.value(QStringLiteral("$objects")).toArray();
    QCborArray entry = objects.at(0).toArray();
    // Starts from an empty map, so the root's other fields, such as flag and link, are absent from
    // the edited archive.
    QCborMap fields;
    // Near misses ahead of the real key: shorter, longer, accented, chunked.
    fields.insert(QStringLiteral("titl"), QStringLiteral("short"));
    fields.insert(QStringLiteral("titles"), QStringLiteral("long"));
    fields.insert(QString::fromUtf8("t\xC3\xAEtle"), QStringLiteral("accented"));
    fields.insert(QString::fromUtf8("titl\xC3\xA9"), QStringLiteral("same units, more bytes"));
    fields.insert(QStringLiteral("title"), QStringLiteral("real"));
    // The two maps share the keys "é" and "e" with different values, so reusing a decoded key must
    // not bring along the value from the earlier map.
    fields.insert(QStringLiteral("extra"), QCborArray{
        QCborMap{{QString::fromUtf8("\xC3\xA9"), 1}, {QStringLiteral("e"), 2}, {QStringLiteral("ee"), 3}},
        QCborMap{{QString::fromUtf8("\xC3\xA9"), 4}, {QStringLiteral("e"), 5}}});
    entry[1] = fields;
    objects[0] = entry;
    top.insert(QStringLiteral("$objects"), objects);

    QString error;
    auto note = plat::objectCast<Note>(KeyedUnarchiver::unarchiveObject(top.toCborValue().toCbor(), &error));
    ASSERT_TRUE(note) << error.toStdString();
    EXPECT_EQ(note->title, QStringLiteral("real"));
    EXPECT_FALSE(note->flag); // absent, though "flag"-length keys abound
    const plat::ValueList& maps = note->extra.toList();
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0], Value(plat::ValueMap{{QString::fromUtf8("\xC3\xA9"), 1}, {"e", 2}, {"ee", 3}}));
    EXPECT_EQ(maps[1], Value(plat::ValueMap{{QString::fromUtf8("\xC3\xA9"), 4}, {"e", 5}}));
}
