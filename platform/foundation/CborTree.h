#pragma once
// A CBOR document checked in one pass and then read in place. A position in
// the data stands for the item that starts there; nodes are decoded from
// their heads when asked for, and strings stay slices of the source bytes
// until asked for. Reading allocates nothing per item: a page's archive
// holds over a million items, and a node table for them cost more in fresh
// memory than decoding the objects themselves.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtEndian>
#include <QtGlobal>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace plat {

class CborTree {
public:
    enum class Kind : quint8 { Null, Undefined, False, True, Integer, Double, Text, Bytes, Array, Map, Tag, Simple };

    struct Node {
        Kind kind = Kind::Null;
        union {
            qint64 integer;
            double real;
            quint64 tag;
            // Array: items; Map: key/value pairs.
            qint64 count;
        };
        Node() : integer(0) {}
    };

    // The tree of data, or nothing with a reason when data is not one
    // well-formed CBOR item (truncated, trailing bytes, nested deeper than
    // maximumDepth).
    static std::optional<CborTree> read(const QByteArray& data, int maximumDepth, QString* error);

    // The root item is at position 0. Integers, definite containers and tags
    // (most of an archive's items) are read inline; the rest out of line.
    Q_ALWAYS_INLINE Node node(qsizetype at) const
    {
        const Head h = head(at);
        Node n;
        switch (h.major) {
        case 0:
            if (h.value > quint64(std::numeric_limits<qint64>::max()))
                break;
            n.kind = Kind::Integer;
            n.integer = qint64(h.value);
            return n;
        case 4:
        case 5:
            if (h.indefinite)
                break;
            n.kind = h.major == 4 ? Kind::Array : Kind::Map;
            n.count = qint64(h.value);
            return n;
        case 6:
            n.kind = Kind::Tag;
            n.tag = h.value;
            return n;
        default:
            break;
        }
        return otherNode(h);
    }

    // The first child of a container or tag, and the item after an item.
    qsizetype firstChild(qsizetype at) const { return head(at).next; }
    Q_ALWAYS_INLINE qsizetype nextSibling(qsizetype at) const
    {
        // Numbers, simple values and definite strings end where their head
        // says; so does a tag over one (an archive's references).
        Head h = head(at);
        if (h.major == 6)
            h = head(h.next);
        switch (h.major) {
        case 0:
        case 1:
        case 7:
            return h.next;
        case 2:
        case 3:
            if (!h.indefinite)
                return h.next + qsizetype(h.value);
            break;
        default:
            break;
        }
        return nextSiblingWalk(at);
    }

    // The value under a text key of a map node; -1 when absent.
    qsizetype find(qsizetype map, QStringView key) const;
    // The positions of the items of the root container and of the containers
    // right inside it (a map's keys and values alternating), noted while
    // checking: an archive's top level is read by key and its object table by
    // index, and walking there would pass over the whole document each time.
    // Nothing for deeper containers.
    std::optional<std::span<const qsizetype>> indexedChildren(qsizetype at) const;
    // Text and byte strings. text() fails (nothing) on invalid UTF-8.
    std::optional<QString> text(qsizetype at) const;
    QByteArray bytes(qsizetype at) const;
    bool textEquals(qsizetype at, QStringView key) const;
    // The UTF-8 bytes of a text item where they lie in the data (unchecked);
    // nothing for other items and for text sent in chunks.
    std::optional<QByteArrayView> textSlice(qsizetype at) const;

private:
    struct Reader;
    struct Head {
        int major;
        int info;
        quint64 value;
        bool indefinite;
        qsizetype next; // just past the head
    };
    // The checking pass let through only whole heads with these argument sizes.
    Q_ALWAYS_INLINE Head head(qsizetype at) const
    {
        const auto* p = reinterpret_cast<const uchar*>(m_data.constData()) + at;
        Head h{p[0] >> 5, p[0] & 0x1f, 0, false, at + 1};
        switch (h.info) {
        case 24:
            h.value = p[1];
            h.next += 1;
            break;
        case 25:
            h.value = qFromBigEndian<quint16>(p + 1);
            h.next += 2;
            break;
        case 26:
            h.value = qFromBigEndian<quint32>(p + 1);
            h.next += 4;
            break;
        case 27:
            h.value = qFromBigEndian<quint64>(p + 1);
            h.next += 8;
            break;
        case 31:
            h.indefinite = true;
            break;
        default:
            h.value = quint64(h.info);
            break;
        }
        return h;
    }
    Node otherNode(const Head& h) const;
    qsizetype nextSiblingWalk(qsizetype at) const;
    // The bytes of a string item, joined when it comes in chunks.
    QByteArrayView stringBytes(qsizetype at, QByteArray& joined) const;
    QByteArray m_data;
    struct Indexed {
        qsizetype at;
        qsizetype first; // into m_children
        qsizetype count;
    };
    std::vector<Indexed> m_indexed; // by position
    std::vector<qsizetype> m_children;
};

} // namespace plat
