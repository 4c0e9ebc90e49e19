/*
 * Writes a graph of objects and plain values to one CBOR byte array and rebuilds it from there.
 * When archiving, each object met for the first time gets a slot in an object table and encodes
 * its fields through the same archiver, and later meetings yield references to that slot.
 * Unarchiving checks the outer map, then decodes from the root, resolving references on demand
 * through decoders registered by class name. Both directions keep the first error in their State
 * and give up the whole result if there is one.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/CborTree.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

// Layout: a top map {"$archiver": name, "$version": 1, "$classes": [class names],
// "$objects": [[class index, {key: value}], ...], "$root": value}. Values are plain CBOR;
// a range is tag RangeTag over [location, length], an object is tag ReferenceTag over
// its index in "$objects", "none" is null.

namespace plat {

namespace {

const QString ArchiverName = QStringLiteral("QuorvelKeyedArchive");
constexpr qint64 FormatVersion = 1;
// Writer and reader share these two tags, so archives already written can be read only as long as
// the numbers stay the same.
constexpr auto RangeTag = QCborTag(0x51524131);
constexpr auto ReferenceTag = QCborTag(0x51524132);
// Deeper graphs than any document needs; keeps hostile input from exhausting the stack.
constexpr int MaximumDepth = 512;

const QString ArchiverKey = QStringLiteral("$archiver");
const QString VersionKey = QStringLiteral("$version");
const QString ClassesKey = QStringLiteral("$classes");
const QString ObjectsKey = QStringLiteral("$objects");
const QString RootKey = QStringLiteral("$root");

struct Registry {
    std::mutex mutex;
    QHash<QString, KeyedUnarchiver::Decoder> decoders;
};

Registry& registry()
{
    // Built on first use, so a class registered from another file's static initializer still finds
    // a constructed registry.
    static Registry r;
    return r;
}

KeyedUnarchiver::Decoder decoderFor(const QString& className)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Returns a copy, so the lock is released before the decoder runs and a decoder may itself
    // cause lookups. A name that was not registered gives an empty decoder, which resolve reports.
    return r.decoders.value(className);
}

qint64 integerOf(double d)
{
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases
    // are settled first. The bound is 2 to the power of 63: 1e19 gives the largest qint64, -1e19
    // the smallest, and 3.9 is cut to 3.
    if (std::isnan(d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

// ---------------------------------------------------------------------------------------

struct KeyedArchiver::State {
    explicit State(KeyedArchiver& o) : owner(o) {}

    KeyedArchiver& owner;
    QCborArray objects;
    QCborArray classes;
    QHash<QString, qint64> classIndex;
    // Keyed by address. An object that equals one stored earlier is entered too, with the earlier
    // object's index.
    std::unordered_map<const Object*, qint64> objectIndex;
    std::vector<ObjectPtr> keepAlive; // addresses stay unique while the graph is walked
    // Objects whose encodeWithCoder is still running; a reference to one of them closes a cycle.
    std::unordered_set<const Object*> inProgress;
    // Archived value objects by hash, to store each value once.
    std::unordered_multimap<std::size_t, std::pair<const Object*, qint64>> values;
    QCborMap fields; // of the object being encoded
    int depth = 0;
    QString error;

    void fail(const QString& message)
    {
        // The first message names the cause; what fails afterwards is often only a result of it.
        if (error.isEmpty())
            error = message;
    }

    qint64 indexOfClass(const QString& name)
    {
        // Classes are numbered in the order they are first asked for: the names A, B, A give 0, 1,
        // 0 and a table of two entries.
        const auto it = classIndex.constFind(name);
        if (it != classIndex.cend())
            return *it;
        classes.append(name);
        return classIndex[name] = classes.size() - 1;
    }

    QCborValue cborOf(const Value& value);
    QCborValue referenceTo(const ObjectPtr& object);
};

KeyedArchiver::KeyedArchiver() : d(std::make_unique<State>(*this)) {}
KeyedArchiver::~KeyedArchiver() = default;

QCborValue KeyedArchiver::State::cborOf(const Value& value)
{
    // After a failure the rest of the walk collapses to nulls. They are never written, because
    // archive returns empty data when error is set.
    if (!error.isEmpty())
        return QCborValue(nullptr);
    // Lists, maps and objects all raise the same counter, so the limit holds for any mixture of
    // them.
    if (depth >= MaximumDepth) {
        fail(QStringLiteral("The value nests too deeply to be archived"));
        return QCborValue(nullptr);
    }
    // One overload for each type a Value can store, so a new type there needs one here and a
    // matching case in valueOf.
    struct Visitor {
        State& d;
        QCborValue operator()(std::monostate) const { return QCborValue(nullptr); }
        QCborValue operator()(bool b) const { return QCborValue(b); }
        QCborValue operator()(qint64 i) const { return QCborValue(i); }
        QCborValue operator()(double x) const { return QCborValue(x); }
        QCborValue operator()(const QString& s) const { return QCborValue(s); }
        QCborValue operator()(const QByteArray& b) const { return QCborValue(b); }
        QCborValue operator()(Range r) const
        {
            return QCborValue(RangeTag, QCborArray{qint64(r.location), qint64(r.length)});
        }
        QCborValue operator()(const std::shared_ptr<ValueList>& list) const
        {
            QCborArray out;
            ++d.depth;
            for (const Value& v : *list)
                out.append(d.cborOf(v));
            --d.depth;
            return out;
        }
        QCborValue operator()(const std::shared_ptr<ValueMap>& map) const
        {
            QCborMap out;
            ++d.depth;
            for (const auto& [key, v] : *map)
                out.insert(key, d.cborOf(v));
            --d.depth;
            return out;
        }
        // Objects inside lists and maps go through the same table as objects encoded directly, so
        // sharing is kept between them.
        QCborValue operator()(const ObjectPtr& o) const { return d.referenceTo(o); }
    };
    return std::visit(Visitor{*this}, value.storage());
}

QCborValue KeyedArchiver::State::referenceTo(const ObjectPtr& object)
{
    // A null object is written as null and takes no slot in the table.
    if (!object || !error.isEmpty())
        return QCborValue(nullptr);
    const auto known = objectIndex.find(object.get());
    if (known != objectIndex.end()) {
        // An object already in the table but not finished is one of its own ancestors in the walk.
        // The reader builds an object only after its parts and could not rebuild such a loop, so
        // archiving fails here.
        if (inProgress.count(object.get()))
            fail(QStringLiteral("An object of class %1 refers back to itself; cycles cannot be archived")
                       .arg(object->className()));
        return QCborValue(ReferenceTag, known->second);
    }
    const bool byValue = object->archivesByValue();
    // Storing a value once depends on equal objects having equal hashes; otherwise the lookup
    // below misses and a second copy is stored.
    const std::size_t valueHash = byValue ? object->hash() : 0;
    if (byValue) {
        const auto [first, last] = values.equal_range(valueHash);
        for (auto it = first; it != last; ++it) {
            // Different values can share a hash, so only isEqual decides. On a match the new
            // address is recorded with the old index, and the next meeting with this object is
            // answered by the address lookup. It is also kept alive, since a freed address could
            // be reused by another object and found under this index.
            if (it->second.first->isEqual(*object)) {
                objectIndex.emplace(object.get(), it->second.second);
                keepAlive.push_back(object);
                return QCborValue(ReferenceTag, it->second.second);
            }
        }
    }
    if (!object->supportsCoding()) {
        fail(QStringLiteral("Objects of class %1 cannot be archived").arg(object->className()));
        return QCborValue(nullptr);
    }
    if (depth >= MaximumDepth) {
        fail(QStringLiteral("The object graph nests too deeply to be archived"));
        return QCborValue(nullptr);
    }
    // The slot is taken before the fields are encoded, because nested objects append their own
    // entries meanwhile. A root object gets 0 and its first new child 1; the null placeholder is
    // replaced once the root's fields are complete.
    const qint64 index = objects.size();
    objects.append(QCborValue(nullptr));
    objectIndex.emplace(object.get(), index);
    keepAlive.push_back(object);
    inProgress.insert(object.get());

    QCborMap objectFields;
    // Nested objects are encoded by recursion on this same State, so the outer object's unfinished
    // fields are set aside and an empty map takes their place. The second swap restores them and
    // leaves this object's fields in objectFields. Without the pair, fields of parent and child
    // would run together.
    std::swap(objectFields, fields);
    ++depth;
    object->encodeWithCoder(owner);
    --depth;
    std::swap(objectFields, fields);

    inProgress.erase(object.get());
    // The class is looked up only after the nested objects are done, so their classes may come
    // first. If the root is an A that holds a B, the class table is [B, A], while the object table
    // has A at 0 and B at 1.
    objects[index] = QCborArray{indexOfClass(object->className()), objectFields};
    // Entered only when finished, so the equality search above cannot return the index of an
    // object still being encoded.
    if (byValue)
        values.emplace(valueHash, std::pair<const Object*, qint64>(object.get(), index));
    return QCborValue(ReferenceTag, index);
}

void KeyedArchiver::encodeBool(const QString& key, bool value) { d->fields.insert(key, value); }
void KeyedArchiver::encodeInteger(const QString& key, qint64 value) { d->fields.insert(key, value); }
void KeyedArchiver::encodeDouble(const QString& key, double value) { d->fields.insert(key, value); }
void KeyedArchiver::encodeData(const QString& key, const QByteArray& value) { d->fields.insert(key, value); }
void KeyedArchiver::encodeString(const QString& key, const QString& value)
{
    // A null string is stored as CBOR null and an empty one as text, so the archive tells them
    // apart. decodeString gives a null string back for the former.
    d->fields.insert(key, value.isNull() ? QCborValue(nullptr) : QCborValue(value));
}
void KeyedArchiver::encodeRange(const QString& key, Range value) { encodeValue(key, Value(value)); }

void KeyedArchiver::encodeObject(const QString& key, const ObjectPtr& object)
{
    // referenceTo swaps the fields map out and back, so by the time of the insert it again holds
    // the fields of the object that made this call.
    d->fields.insert(key, d->referenceTo(object));
}

void KeyedArchiver::encodeValue(const QString& key, const Value& value)
{
    d->fields.insert(key, d->cborOf(value));
}

QByteArray KeyedArchiver::archive(const Value& root, QString* error)
{
    KeyedArchiver archiver;
    State& d = *archiver.d;
    // Has to run before the top map is built, since walking the root is what fills the class and
    // object tables copied into it.
    const QCborValue rootValue = d.cborOf(root);
    // Also set on success, to an empty string, so text from an earlier call does not remain.
    if (error)
        *error = d.error;
    if (!d.error.isEmpty())
        return {};
    QCborMap top;
    top.insert(ArchiverKey, ArchiverName);
    top.insert(VersionKey, FormatVersion);
    top.insert(ClassesKey, d.classes);
    top.insert(ObjectsKey, d.objects);
    top.insert(RootKey, rootValue);
    return top.toCborValue().toCbor();
}

QByteArray KeyedArchiver::archivedData(const ObjectPtr& root, QString* error) { return archive(Value(root), error); }
QByteArray KeyedArchiver::archivedData(const Value& root, QString* error) { return archive(root, error); }

// ---------------------------------------------------------------------------------------

struct KeyedUnarchiver::State {
    // A slot goes from Untouched to Decoding to Done. Meeting Decoding again means a cycle. A slot
    // whose decoding failed stays at Decoding, which does no harm because the error already
    // condemns the archive.
    enum class Status : char { Untouched, Decoding, Done };

    explicit State(KeyedUnarchiver& o) : owner(o) {}

    KeyedUnarchiver& owner;
    CborTree tree;
    std::vector<qsizetype> objects; // node of each entry of "$objects"
    QStringList classes;
    std::vector<ObjectPtr> decoded;
    std::vector<Status> status;
    int depth = 0;
    QString error;

    // The fields of the objects being decoded, innermost last: each object's
    // map is walked once, not once per key asked for.
    struct Field {
        qsizetype value;
        qsizetype key;
        const char* bytes; // the key's UTF-8 in place; null when chunked or not text
        qsizetype size;
        bool ascii;
    };
    // Works as a stack: each object being decoded appends its fields, and the half-open window
    // from fieldsBegin to fieldsEnd marks those of the innermost one. Before the first object the
    // window is empty, so every lookup finds nothing.
    std::vector<Field> fieldTable;
    std::size_t fieldsBegin = 0;
    std::size_t fieldsEnd = 0;
    // Decoders ask for their fields in the order they wrote them: the next
    // lookup starts after the last field found.
    mutable std::size_t fieldCursor = 0;
    // Decoders by class index, looked up in the registry once per archive.
    std::vector<KeyedUnarchiver::Decoder> classDecoders;
    // Kept apart from classDecoders because an empty decoder is also a valid answer, meaning an
    // unknown class.
    std::vector<bool> classLooked;

    void fail(const QString& message)
    {
        if (error.isEmpty())
            error = message;
    }

    // count: the map's pairs, which the caller has read from its head.
    void openFields(qsizetype map, qint64 count);
    bool keyMatches(const Field& field, QStringView key) const
    {
        // For ASCII, each UTF-8 byte equals one UTF-16 unit, so lengths and units compare directly
        // without decoding. Keys with other characters, and chunked keys, go through the tree.
        if (!field.ascii)
            return tree.textEquals(field.key, key);
        if (field.size != key.size())
            return false;
        for (qsizetype i = 0; i < field.size; ++i) {
            if (key[i].unicode() != uchar(field.bytes[i]))
                return false;
        }
        return true;
    }
    // The value of a field of the object being decoded; -1 when absent. A key
    // written twice reads as one of its values.
    qsizetype fieldIndex(const QString& key) const
    {
        // Searches the window once round from the cursor. With the fields a, b, c at 0 to 2 and
        // the cursor at 2, asking for a compares c, wraps to 0, finds a and leaves the cursor at
        // 1. An absent key costs the full round and leaves the cursor where it was.
        const std::size_t count = fieldsEnd - fieldsBegin;
        std::size_t at = fieldCursor;
        for (std::size_t k = 0; k < count; ++k, ++at) {
            if (at == fieldsEnd)
                at = fieldsBegin;
            if (keyMatches(fieldTable[at], key)) {
                fieldCursor = at + 1 == fieldsEnd ? fieldsBegin : at + 1;
                return fieldTable[at].value;
            }
        }
        return -1;
    }
    std::optional<CborTree::Node> field(const QString& key) const
    {
        const qsizetype at = fieldIndex(key);
        return at < 0 ? std::nullopt : std::optional<CborTree::Node>(tree.node(at));
    }
    const KeyedUnarchiver::Decoder& decoderAt(qint64 classIndex)
    {
        // The caller must have checked the index against the class table. The returned reference
        // stays valid through nested decoding, because the vector is sized before decoding starts
        // and does not grow afterwards.
        const std::size_t slot = std::size_t(classIndex);
        if (!classLooked[slot]) {
            classDecoders[slot] = decoderFor(classes.at(classIndex));
            classLooked[slot] = true;
        }
        return classDecoders[slot];
    }

    // Text that repeats through an archive is decoded once and then shared,
    // which saves an allocation each time: map keys, which repeat in every
    // object of a kind, and short field values such as a style's name or a
    // storage's owner. The distinct texts sit in a small open-addressed table
    // under a cheap hash of their bytes; once it is half full the rest are
    // decoded each time.
    template <std::size_t Slots>
    struct SharedTexts {
        struct Known {
            QByteArrayView bytes; // in the archive's data
            QString text;
        };
        std::vector<Known> known;
        // Holds positions in known, with -1 for a free slot since 0 is a real position. At most
        // half the slots are used, so the positions fit in qint16 with either size used here.
        std::array<qint16, Slots> table = [] {
            std::array<qint16, Slots> none;
            none.fill(-1);
            return none;
        }();

        // Texts up to 24 bytes (the ones shared) are hashed whole, longer
        // ones by their ends and middle, in three word loads rather than
        // byte by byte: a lookup per map key made the byte loop a cost.
        static quint32 hashOf(QByteArrayView bytes)
        {
            const char* p = bytes.data();
            const std::size_t n = std::size_t(bytes.size());
            quint64 head = 0;
            quint64 middle = 0;
            quint64 tail = 0;
            // The three loads may overlap. At 8 bytes all of them read bytes 0 to 7; at 24 they
            // read 0 to 7, 8 to 15 and 16 to 23, which covers the text exactly. At 25 bytes, byte
            // 16 is already left out. memcpy is used because the text can start at an unaligned
            // address.
            if (n >= 8) {
                std::memcpy(&head, p, 8);
                std::memcpy(&middle, p + n / 2 - 4, 8);
                std::memcpy(&tail, p + n - 8, 8);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    head = (head << 8) | uchar(p[i]);
            }
            // Adding the length separates short texts that differ only in leading zero bytes. The
            // result depends on the machine's byte order, which is fine because it is not stored.
            quint64 h = (head + n) * 0x9E3779B97F4A7C15ull;
            h = (h ^ middle) * 0xC2B2AE3D27D4EB4Full;
            h = (h ^ tail) * 0x165667B19E3779F9ull;
            return quint32(h >> 32);
        }

        std::optional<QString> textOf(const CborTree& tree, qsizetype index)
        {
            // Without a contiguous slice there are no bytes in place to hash or compare, so the
            // text is decoded on its own and not shared.
            const std::optional<QByteArrayView> slice = tree.textSlice(index);
            if (!slice)
                return tree.text(index);
            const quint32 h = hashOf(*slice);
            // Linear probing. The loop ends because entries stop being added at half the slots, so
            // a free one is always reached.
            for (std::size_t slot = h % Slots;; slot = (slot + 1) % Slots) {
                const qint16 at = table[slot];
                if (at < 0) {
                    std::optional<QString> text = tree.text(index);
                    // Text that fails to decode is not remembered, and neither is new text once
                    // the table is half full; both are still answered from the tree.
                    if (text && known.size() < Slots / 2) {
                        table[slot] = qint16(known.size());
                        known.push_back(Known{*slice, *text});
                    }
                    return text;
                }
                const QByteArrayView bytes = known[std::size_t(at)].bytes;
                // The hash only picks the starting slot, so size and bytes must both match. The
                // QString returned shares its buffer with the stored one.
                if (bytes.size() == slice->size() && std::memcmp(bytes.data(), slice->data(), std::size_t(bytes.size())) == 0)
                    return known[std::size_t(at)].text;
            }
        }
    };
    // Two tables, so that varied field values cannot use up the room for keys. They remember up to
    // 256 keys and 1024 values.
    SharedTexts<512> keys;
    SharedTexts<2048> shortValues;
    // Values longer than this (UUIDs, addresses) are mostly one of a kind.
    static constexpr qsizetype ShortValueMax = 24;
    std::optional<QString> keyOf(qsizetype index) { return keys.textOf(tree, index); }

    std::optional<Range> rangeOf(qsizetype index) const;
    ObjectPtr resolve(qsizetype reference);
    Value valueOf(qsizetype index);
};

KeyedUnarchiver::KeyedUnarchiver() : d(std::make_unique<State>(*this)) {}
KeyedUnarchiver::~KeyedUnarchiver() = default;

std::optional<Range> KeyedUnarchiver::State::rangeOf(qsizetype index) const
{
    // Accepts the -1 that fieldIndex gives for an absent key, so decodeRange can pass its result
    // straight in.
    if (index < 0)
        return std::nullopt;
    const CborTree::Node tag = tree.node(index);
    if (tag.kind != CborTree::Kind::Tag || tag.tag != quint64(RangeTag))
        return std::nullopt;
    // The shape is checked from the outside in: a tag over an array of exactly two integers. Any
    // other shape gives no range, and the caller decides whether that is an error: valueOf fails,
    // decodeRange falls back to a default.
    const qsizetype pair = tree.firstChild(index);
    if (tree.node(pair).kind != CborTree::Kind::Array || tree.node(pair).count != 2)
        return std::nullopt;
    const qsizetype first = tree.firstChild(pair);
    const qsizetype second = tree.nextSibling(first);
    if (tree.node(first).kind != CborTree::Kind::Integer || tree.node(second).kind != CborTree::Kind::Integer)
        return std::nullopt;
    return Range(tree.node(first).integer, tree.node(second).integer);
}

void KeyedUnarchiver::State::openFields(qsizetype map, qint64 count)
{
    // The new window starts where the table ends, which leaves the fields of the enclosing objects
    // in place below it. An empty map gives an empty window.
    fieldsBegin = fieldTable.size();
    qsizetype key = tree.firstChild(map);
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype value = tree.nextSibling(key);
        // Starts as a key that needs the slow comparison; only a contiguous slice fills in the
        // bytes and can set ascii.
        Field field{value, key, nullptr, 0, false};
        if (const std::optional<QByteArrayView> slice = tree.textSlice(key)) {
            field.bytes = slice->data();
            field.size = slice->size();
            field.ascii = std::all_of(slice->begin(), slice->end(), [](char c) { return uchar(c) < 0x80; });
        }
        fieldTable.push_back(field);
        // Nothing follows the last value: passing over it (a page's runs) is wasted.
        if (i + 1 < count)
            key = tree.nextSibling(value);
    }
    fieldsEnd = fieldTable.size();
    fieldCursor = fieldsBegin;
}

ObjectPtr KeyedUnarchiver::State::resolve(qsizetype reference)
{
    const CborTree::Node ref = tree.node(reference);
    // A reference over anything but an integer becomes -1 and is caught by the same range test as
    // a bad index.
    const qint64 index = ref.kind == CborTree::Kind::Integer ? ref.integer : -1;
    if (index < 0 || index >= qint64(objects.size())) {
        fail(QStringLiteral("The archive refers to a missing object"));
        return nullptr;
    }
    const size_t slot = size_t(index);
    // Each slot is decoded once. Further references return the same pointer, so an object shared
    // in the graph comes back shared and not as copies.
    if (status[slot] == Status::Done)
        return decoded[slot];
    if (status[slot] == Status::Decoding) {
        fail(QStringLiteral("The archive holds a reference cycle"));
        return nullptr;
    }
    const qsizetype entry = objects[slot];
    const CborTree::Node entryNode = tree.node(entry);
    // The index stays -1 if the entry is not a pair or does not start with an integer, so a single
    // test below covers all the malformed forms.
    qint64 classIndex = -1;
    qsizetype objectFields = -1;
    CborTree::Node fieldsNode;
    if (entryNode.kind == CborTree::Kind::Array && entryNode.count == 2) {
        const qsizetype first = tree.firstChild(entry);
        const CborTree::Node classNode = tree.node(first);
        objectFields = tree.nextSibling(first);
        fieldsNode = tree.node(objectFields);
        if (classNode.kind == CborTree::Kind::Integer)
            classIndex = classNode.integer;
    }
    if (classIndex < 0 || classIndex >= classes.size() || fieldsNode.kind != CborTree::Kind::Map) {
        fail(QStringLiteral("The archive holds a malformed object"));
        return nullptr;
    }
    const QString& className = classes.at(classIndex);
    const KeyedUnarchiver::Decoder& decoder = decoderAt(classIndex);
    if (!decoder) {
        fail(QStringLiteral("The archive holds an object of unknown class %1").arg(className));
        return nullptr;
    }
    if (depth >= MaximumDepth) {
        fail(QStringLiteral("The archive nests too deeply"));
        return nullptr;
    }

    // Marked before the decoder runs, so a reference back to this slot from within its own parts
    // is recognised as a cycle and does not recurse.
    status[slot] = Status::Decoding;
    // The outer window is saved as positions and not as pointers, because nested objects append to
    // fieldTable and can make it reallocate.
    const std::size_t outerBegin = fieldsBegin;
    const std::size_t outerEnd = fieldsEnd;
    const std::size_t outerCursor = fieldCursor;
    openFields(objectFields, fieldsNode.count);
    ++depth;
    ObjectPtr object;
    // An exception from a decoder is turned into an error here, so that the depth and the field
    // window are restored below before control returns to the outer decoder.
    try {
        object = decoder(owner);
    } catch (const std::exception& e) {
        fail(QStringLiteral("An object of class %1 could not be decoded: %2").arg(className, QString::fromUtf8(e.what())));
    }
    --depth;
    // Drops this object's fields and must come before fieldsBegin is restored. If the outer object
    // has fields 0 to 2 and this one 3 and 4, the table shrinks to 3 entries and the window
    // becomes 0 to 3 again.
    fieldTable.resize(fieldsBegin);
    fieldsBegin = outerBegin;
    fieldsEnd = outerEnd;
    fieldCursor = outerCursor;
    // Also reached after an exception, but fail keeps the earlier message with its reason.
    if (!object)
        fail(QStringLiteral("An object of class %1 could not be decoded").arg(className));
    // A decoder can return an object although one of its parts failed. Such an object is dropped
    // and not entered in decoded.
    if (!error.isEmpty())
        return nullptr;
    status[slot] = Status::Done;
    decoded[slot] = object;
    return object;
}

Value KeyedUnarchiver::State::valueOf(qsizetype index)
{
    // A negative index means an absent field and reads as null, without an error.
    if (!error.isEmpty() || index < 0)
        return {};
    if (depth >= MaximumDepth) {
        fail(QStringLiteral("The archive nests too deeply"));
        return {};
    }
    const CborTree::Node n = tree.node(index);
    switch (n.kind) {
    case CborTree::Kind::Null:
    case CborTree::Kind::Undefined:
        return {};
    case CborTree::Kind::False:
        return false;
    case CborTree::Kind::True:
        return true;
    case CborTree::Kind::Integer:
        return n.integer;
    case CborTree::Kind::Double:
        return n.real;
    case CborTree::Kind::Text:
        if (const std::optional<QString> text = tree.text(index))
            return *text;
        fail(QStringLiteral("The archive holds a string that is not UTF-8"));
        return {};
    case CborTree::Kind::Bytes:
        return tree.bytes(index);
    case CborTree::Kind::Array: {
        ValueList list;
        list.reserve(size_t(n.count));
        // Raised by one for all elements together and lowered after the loop, so the counter
        // measures nesting and not length.
        ++depth;
        for (qsizetype i = 0, child = tree.firstChild(index); i < n.count; ++i) {
            list.push_back(valueOf(child));
            // Moving on means passing over the whole element, so the step is skipped after the
            // last one.
            if (i + 1 < n.count)
                child = tree.nextSibling(child);
        }
        --depth;
        return list;
    }
    case CborTree::Kind::Map: {
        ValueMap map;
        ++depth;
        qsizetype child = tree.firstChild(index);
        for (qsizetype i = 0; i < n.count; ++i) {
            // A map's children alternate between key and value: the sibling of a key is its value,
            // and the sibling of that value is the next key.
            const qsizetype value = tree.nextSibling(child);
            const std::optional<QString> key = keyOf(child);
            if (!key) {
                fail(QStringLiteral("The archive holds a map with a key that is not a string"));
                break;
            }
            // If a key occurs twice, the later value replaces the earlier one. decodeEntries keeps
            // both.
            map[*key] = valueOf(value);
            if (i + 1 < n.count)
                child = tree.nextSibling(value);
        }
        --depth;
        return map;
    }
    case CborTree::Kind::Tag:
        // References are tested first, and any other tag must be a well-formed range. An unknown
        // tag or a malformed range leaves the switch and fails below.
        if (n.tag == quint64(ReferenceTag))
            return resolve(tree.firstChild(index));
        if (const auto range = rangeOf(index))
            return *range;
        break;
    default:
        break;
    }
    fail(QStringLiteral("The archive holds a value of unknown form"));
    return {};
}

std::optional<Value> KeyedUnarchiver::unarchive(const QByteArray& data, QString* error)
{
    const auto failed = [&](const QString& message) -> std::optional<Value> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    QString readError;
    std::optional<CborTree> tree = CborTree::read(data, MaximumDepth, &readError);
    if (!tree)
        return failed(readError);
    if (tree->node(0).kind != CborTree::Kind::Map)
        return failed(QStringLiteral("The data is not a keyed archive"));
    // The name is checked before the version, so CBOR from another source is reported as not being
    // an archive and not as having a bad version.
    const qsizetype archiver = tree->find(0, ArchiverKey);
    if (archiver < 0 || !tree->textEquals(archiver, ArchiverName))
        return failed(QStringLiteral("The data is not a keyed archive"));
    const qsizetype version = tree->find(0, VersionKey);
    if (version < 0 || tree->node(version).kind != CborTree::Kind::Integer || tree->node(version).integer < 1)
        return failed(QStringLiteral("The archive has no valid version"));
    // With FormatVersion at 1, a stored 0 was refused above as invalid, 1 passes, and 2 is
    // reported as newer.
    if (tree->node(version).integer > FormatVersion)
        return failed(QStringLiteral("The archive was written by a newer version (format %1)").arg(tree->node(version).integer));
    const qsizetype classes = tree->find(0, ClassesKey);
    const qsizetype objects = tree->find(0, ObjectsKey);
    const qsizetype root = tree->find(0, RootKey);
    if (classes < 0 || objects < 0 || root < 0 || tree->node(classes).kind != CborTree::Kind::Array
        || tree->node(objects).kind != CborTree::Kind::Array)
        return failed(QStringLiteral("The archive lacks its class table, object table or root"));

    KeyedUnarchiver unarchiver;
    State& d = *unarchiver.d;
    const qint64 classCount = tree->node(classes).count;
    for (qsizetype i = 0, child = tree->firstChild(classes); i < classCount; ++i, child = tree->nextSibling(child)) {
        std::optional<QString> name = tree->text(child);
        if (!name)
            return failed(QStringLiteral("The archive's class table is malformed"));
        d.classes.append(std::move(*name));
    }
    // References name objects by number, so the position of each entry must be known before
    // decoding. If the tree has no ready index of the children, they are collected in one walk.
    if (const auto indexed = tree->indexedChildren(objects)) {
        d.objects.assign(indexed->begin(), indexed->end());
    } else {
        const qint64 objectCount = tree->node(objects).count;
        d.objects.reserve(size_t(objectCount));
        for (qsizetype i = 0, child = tree->firstChild(objects); i < objectCount; ++i, child = tree->nextSibling(child))
            d.objects.push_back(child);
    }
    // These four vectors run parallel to the class and object tables. They need their full size
    // before valueOf runs, as resolve and decoderAt index them without growing them.
    d.classDecoders.resize(std::size_t(d.classes.size()));
    d.classLooked.resize(std::size_t(d.classes.size()), false);
    d.decoded.resize(d.objects.size());
    d.status.resize(d.objects.size(), State::Status::Untouched);
    // The local tree must not be used after this move. The root and the entries in d.objects are
    // node numbers and not pointers, so they still apply to the moved tree.
    d.tree = std::move(*tree);
    Value rootValue = d.valueOf(root);
    // An error anywhere in the graph discards the whole result, even if a root value was built.
    if (!d.error.isEmpty())
        return failed(d.error);
    if (error)
        error->clear();
    return rootValue;
}

std::optional<Value> KeyedUnarchiver::unarchiveValue(const QByteArray& data, QString* error)
{
    return unarchive(data, error);
}

ObjectPtr KeyedUnarchiver::unarchiveObject(const QByteArray& data, QString* error)
{
    const std::optional<Value> root = unarchive(data, error);
    // A null root is a valid archive: nullptr is returned with error cleared, so only the error
    // text tells this case from a failure.
    if (!root || root->isNull())
        return nullptr;
    if (!root->isObject()) {
        if (error)
            *error = QStringLiteral("The archive's root is not an object");
        return nullptr;
    }
    return root->toObject();
}

void KeyedUnarchiver::registerClass(const QString& className, Decoder decoder)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The name must match what the object's className gave when it was archived. Registering a
    // name again replaces its decoder, but an archive being read keeps the decoder it has already
    // looked up.
    r.decoders.insert(className, std::move(decoder));
}

// True also for a key stored with null, which the typed decoders read as their default.
bool KeyedUnarchiver::containsValue(const QString& key) const { return d->fieldIndex(key) >= 0; }

bool KeyedUnarchiver::decodeBool(const QString& key) const
{
    const std::optional<CborTree::Node> v = d->field(key);
    if (!v)
        return false;
    // Numbers are accepted as booleans, with nonzero meaning true. Other kinds read as false and
    // do not fail the archive, as with an absent key.
    switch (v->kind) {
    case CborTree::Kind::True: return true;
    case CborTree::Kind::Integer: return v->integer != 0;
    case CborTree::Kind::Double: return v->real != 0.0;
    default: return false;
    }
}

qint64 KeyedUnarchiver::decodeInteger(const QString& key) const
{
    const std::optional<CborTree::Node> v = d->field(key);
    if (!v)
        return 0;
    switch (v->kind) {
    case CborTree::Kind::Integer: return v->integer;
    // A fraction is cut off and values out of range are clamped, so 2.7 reads as 2.
    case CborTree::Kind::Double: return integerOf(v->real);
    case CborTree::Kind::True: return 1;
    default: return 0;
    }
}

double KeyedUnarchiver::decodeDouble(const QString& key) const
{
    const std::optional<CborTree::Node> v = d->field(key);
    if (!v)
        return 0.0;
    switch (v->kind) {
    // Integers beyond 2 to the power of 53 may be rounded: 9007199254740993 becomes
    // 9007199254740992.
    case CborTree::Kind::Integer: return double(v->integer);
    case CborTree::Kind::Double: return v->real;
    case CborTree::Kind::True: return 1.0;
    default: return 0.0;
    }
}

QString KeyedUnarchiver::decodeString(const QString& key) const
{
    const qsizetype at = d->fieldIndex(key);
    // An absent key and a value that is not text both give a null string without an error. Text
    // that cannot be decoded is treated more strictly and fails the archive below.
    if (at < 0 || d->tree.node(at).kind != CborTree::Kind::Text)
        return {};
    const std::optional<QByteArrayView> slice = d->tree.textSlice(at);
    // Chunked text has no slice, so it takes the plain path whatever its length.
    std::optional<QString> text = slice && slice->size() <= State::ShortValueMax ? d->shortValues.textOf(d->tree, at)
                                                                                 : d->tree.text(at);
    if (!text)
        d->fail(QStringLiteral("The archive holds a string that is not UTF-8"));
    return text.value_or(QString());
}

QByteArray KeyedUnarchiver::decodeData(const QString& key) const
{
    const qsizetype at = d->fieldIndex(key);
    return at < 0 ? QByteArray() : d->tree.bytes(at);
}

Range KeyedUnarchiver::decodeRange(const QString& key) const
{
    return d->rangeOf(d->fieldIndex(key)).value_or(Range());
}

ObjectPtr KeyedUnarchiver::decodeObject(const QString& key)
{
    const qsizetype at = d->fieldIndex(key);
    if (at < 0 || !d->error.isEmpty())
        return nullptr;
    const CborTree::Node v = d->tree.node(at);
    // A field of another kind gives nullptr without failing the archive, whereas a reference that
    // cannot be resolved does fail it. The decoder has to check for null if it needs the object.
    if (v.kind != CborTree::Kind::Tag || v.tag != quint64(ReferenceTag))
        return nullptr;
    // This may run another decoder on the same State. resolve restores the field window
    // afterwards, so the calling decoder can go on asking for its own fields.
    return d->resolve(d->tree.firstChild(at));
}

Value KeyedUnarchiver::decodeValue(const QString& key) { return d->valueOf(d->fieldIndex(key)); }

bool KeyedUnarchiver::decodeEntries(const QString& key, std::vector<std::pair<QString, Value>>& entries)
{
    // Cleared first, so each false result leaves the list empty. False alone does not mean
    // failure: an absent field or one that is not a map gives it without setting an error.
    entries.clear();
    const qsizetype at = d->fieldIndex(key);
    if (at < 0 || !d->error.isEmpty() || d->tree.node(at).kind != CborTree::Kind::Map)
        return false;
    if (d->depth >= MaximumDepth) {
        d->fail(QStringLiteral("The archive nests too deeply"));
        return false;
    }
    const qint64 count = d->tree.node(at).count;
    entries.reserve(std::size_t(count));
    ++d->depth;
    qsizetype child = d->tree.firstChild(at);
    for (qint64 i = 0; i < count && d->error.isEmpty(); ++i) {
        const qsizetype value = d->tree.nextSibling(child);
        std::optional<QString> name = d->keyOf(child);
        if (!name) {
            d->fail(QStringLiteral("The archive holds a map with a key that is not a string"));
            break;
        }
        // Appended in stored order with repeated keys kept, where a ValueMap would hold one value
        // per key.
        entries.emplace_back(std::move(*name), d->valueOf(value));
        if (i + 1 < count)
            child = d->tree.nextSibling(value);
    }
    --d->depth;
    // An error in a late entry also withdraws the entries before it, so the caller does not see
    // part of a map.
    if (!d->error.isEmpty()) {
        entries.clear();
        return false;
    }
    return true;
}

bool KeyedUnarchiver::decodeItems(const QString& key, const ItemVisitor& visit)
{
    const qsizetype at = d->fieldIndex(key);
    if (!d->error.isEmpty())
        return false;
    // An absent field or one that is not an array counts as an empty list: it succeeds without a
    // visit.
    if (at < 0 || d->tree.node(at).kind != CborTree::Kind::Array)
        return true;
    if (d->depth >= MaximumDepth) {
        d->fail(QStringLiteral("The archive nests too deeply"));
        return false;
    }
    const std::size_t count = std::size_t(d->tree.node(at).count);
    ++d->depth;
    bool ok = true;
    qsizetype child = d->tree.firstChild(at);
    for (std::size_t i = 0; i < count; ++i) {
        Value item = d->valueOf(child);
        // Each item is handed over before the next is decoded, so the whole list is not held here.
        // A visitor that returns false ends the walk and makes the result false, but the archive
        // fails only if an error was also set.
        if (!d->error.isEmpty() || !visit(std::move(item), i, count)) {
            ok = false;
            break;
        }
        if (i + 1 < count)
            child = d->tree.nextSibling(child);
    }
    --d->depth;
    return ok && d->error.isEmpty();
}

// Does not throw, so the decoder runs on. From then on objects and values read as null, simple
// fields can still be read, and resolve drops whatever object the decoder returns.
void KeyedUnarchiver::failWithError(const QString& message) { d->fail(message); }
bool KeyedUnarchiver::hasFailed() const { return !d->error.isEmpty(); }

} // namespace plat
