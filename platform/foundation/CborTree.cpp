#include "platform/foundation/CborTree.h"

#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace plat {

namespace {

double halfToDouble(quint16 half)
{
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    double value;
    if (exponent == 0)
        value = std::ldexp(mantissa, -24);
    else if (exponent != 31)
        value = std::ldexp(mantissa + 1024, exponent - 25);
    else
        value = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    return (half & 0x8000) ? -value : value;
}

} // namespace

// The checking pass: every rule the readers below rely on holds once it passes.
struct CborTree::Reader {
    const uchar* data;
    qsizetype size;
    qsizetype pos = 0;
    int maximumDepth;
    QString error;
    // The root's items, and the items of the containers inside it: those
    // containers follow each other, so their items come grouped, in order.
    std::vector<qsizetype> rootItems;
    std::vector<qsizetype> innerItems;
    std::vector<Indexed> inner; // first: into innerItems

    void note(int depth, qsizetype container)
    {
        if (depth == 0) {
            rootItems.push_back(pos);
            return;
        }
        if (inner.empty() || inner.back().at != container)
            inner.push_back(Indexed{container, qsizetype(innerItems.size()), 0});
        innerItems.push_back(pos);
        ++inner.back().count;
    }

    bool fail(const char* message)
    {
        if (error.isEmpty())
            error = QString::fromLatin1(message);
        return false;
    }

    bool skip(qsizetype n)
    {
        if (n < 0 || n > size - pos)
            return fail("The archive is corrupt or truncated: the data ends inside an item");
        pos += n;
        return true;
    }

    // The argument of the head whose low five bits are info; indefinite is
    // set for info 31.
    bool argument(int info, quint64& value, bool& indefinite)
    {
        indefinite = false;
        if (info < 24) {
            value = quint64(info);
            return true;
        }
        if (info > 27) {
            if (info != 31)
                return fail("The archive is corrupt or truncated: an item has a malformed head");
            indefinite = true;
            value = 0;
            return true;
        }
        const qsizetype bytes = qsizetype(1) << (info - 24);
        const uchar* p = data + pos;
        if (!skip(bytes))
            return false;
        value = 0;
        for (qsizetype i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return true;
    }

    bool atBreak()
    {
        if (pos >= size)
            return fail("The archive is corrupt or truncated: the data ends inside an item");
        if (data[pos] == 0xff) {
            ++pos;
            return true;
        }
        return false;
    }

    bool string(int major, quint64 length, bool indefinite)
    {
        if (!indefinite) {
            if (length > quint64(size - pos))
                return fail("The archive is corrupt or truncated: a string runs past the end");
            pos += qsizetype(length);
            return true;
        }
        // Chunks of the same major type, joined when read.
        for (;;) {
            if (atBreak())
                return true;
            if (!error.isEmpty())
                return false;
            const int head = data[pos++];
            quint64 chunkLength = 0;
            bool chunkIndefinite;
            if ((head >> 5) != major || !argument(head & 0x1f, chunkLength, chunkIndefinite) || chunkIndefinite)
                return fail("The archive is corrupt or truncated: a chunked string holds a foreign chunk");
            if (chunkLength > quint64(size - pos))
                return fail("The archive is corrupt or truncated: a string runs past the end");
            pos += qsizetype(chunkLength);
        }
    }

    // The end of the scalar at at (a number, a simple value or a definite
    // string) when it lies whole inside the data and item() would take it;
    // -1 for anything else, which item() then reads and reports.
    qsizetype scalarEnd(qsizetype at) const
    {
        if (at >= size)
            return -1;
        const int head = data[at];
        const int info = head & 0x1f;
        if (info >= 28)
            return -1;
        const qsizetype width = info < 24 ? 0 : qsizetype(1) << (info - 24);
        if (width >= size - at)
            return -1;
        const qsizetype next = at + 1 + width;
        switch (head >> 5) {
        case 0:
        case 1:
        case 7:
            return next;
        case 2:
        case 3: {
            quint64 length = quint64(info);
            if (width > 0) {
                length = 0;
                for (qsizetype i = 0; i < width; ++i)
                    length = (length << 8) | data[at + 1 + i];
            }
            if (length > quint64(size - next))
                return -1;
            return next + qsizetype(length);
        }
        default:
            return -1;
        }
    }

    // Passes over a scalar, or a tag over a scalar (an archive's references),
    // as item(depth + 1) would; false, having read nothing, for anything else.
    // Most items of an archive are such, and the call per item is the pass's
    // main cost.
    Q_ALWAYS_INLINE bool skipSmall(int depth)
    {
        qsizetype at = pos;
        if (at >= size)
            return false;
        // Small integers and short texts (run lengths, indexes, map keys)
        // are most items: their heads alone say where they end.
        const int first = data[at];
        if (first < 0x18) {
            pos = at + 1;
            return true;
        }
        if (first >= 0x60 && first < 0x78) {
            const qsizetype end = at + 1 + (first & 0x1f);
            if (end > size)
                return false;
            pos = end;
            return true;
        }
        if ((first >> 5) == 6) {
            // The tag's item sits one level deeper.
            const int info = data[at] & 0x1f;
            if (depth + 1 >= maximumDepth || info >= 28)
                return false;
            const qsizetype width = info < 24 ? 0 : qsizetype(1) << (info - 24);
            if (width >= size - at)
                return false;
            at += 1 + width;
        }
        const qsizetype end = scalarEnd(at);
        if (end < 0)
            return false;
        pos = end;
        return true;
    }

    bool item(int depth)
    {
        if (depth > maximumDepth)
            return fail("The archive nests too deeply");
        if (pos >= size)
            return fail("The archive is corrupt or truncated: an item is missing");
        const qsizetype start = pos;
        const int head = data[pos++];
        const int major = head >> 5;
        const int info = head & 0x1f;
        if (major == 7) {
            if (info >= 28)
                return fail("The archive is corrupt or truncated: an item has a malformed head");
            return info < 24 || skip(qsizetype(1) << (info - 24));
        }
        quint64 value = 0;
        bool indefinite;
        if (!argument(info, value, indefinite))
            return false;
        if (indefinite && (major == 0 || major == 1 || major == 6))
            return fail("The archive is corrupt or truncated: an item has a malformed head");
        switch (major) {
        case 2:
        case 3:
            return string(major, value, indefinite);
        case 4:
        case 5: {
            const quint64 per = major == 4 ? 1 : 2;
            const bool noted = depth < 2;
            if (indefinite) {
                for (;;) {
                    if (atBreak())
                        return true;
                    if (!error.isEmpty())
                        return false;
                    for (quint64 k = 0; k < per; ++k) {
                        if (noted)
                            note(depth, start);
                        if (!item(depth + 1))
                            return false;
                    }
                }
            }
            // Each item takes at least one byte: a count beyond the data is corrupt.
            if (value > quint64(size - pos) / per)
                return fail("The archive is corrupt or truncated: a container claims more items than the data holds");
            for (quint64 i = 0; i < value * per; ++i) {
                if (noted)
                    note(depth, start);
                if (!(depth < maximumDepth && skipSmall(depth)) && !item(depth + 1))
                    return false;
            }
            return true;
        }
        case 6:
            return item(depth + 1);
        default:
            return true;
        }
    }
};

std::optional<CborTree> CborTree::read(const QByteArray& data, int maximumDepth, QString* error)
{
    Reader reader{reinterpret_cast<const uchar*>(data.constData()), data.size(), 0, maximumDepth, {}, {}, {}, {}};
    bool ok = reader.item(0);
    if (ok && reader.pos != data.size())
        ok = reader.fail("The archive has trailing bytes");
    if (!ok) {
        if (error)
            *error = reader.error;
        return std::nullopt;
    }
    CborTree tree;
    tree.m_data = data;
    // The root (at 0) first, then the containers inside it, in order.
    const qsizetype rootCount = qsizetype(reader.rootItems.size());
    if (rootCount > 0)
        tree.m_indexed.push_back(Indexed{0, 0, rootCount});
    for (Indexed& container : reader.inner) {
        container.first += rootCount;
        tree.m_indexed.push_back(container);
    }
    tree.m_children = std::move(reader.rootItems);
    tree.m_children.insert(tree.m_children.end(), reader.innerItems.begin(), reader.innerItems.end());
    return tree;
}

// The readers below trust the checking pass: every head is whole, every
// length lies inside the data, every container ends.

CborTree::Node CborTree::otherNode(const Head& h) const
{
    Node n;
    switch (h.major) {
    case 0:
    case 1:
        // Beyond 64-bit signed integers the value is kept as a double, as QCborValue does.
        if (h.value > quint64(std::numeric_limits<qint64>::max())) {
            n.kind = Kind::Double;
            n.real = h.major == 0 ? double(h.value) : -1.0 - double(h.value);
        } else {
            n.kind = Kind::Integer;
            n.integer = h.major == 0 ? qint64(h.value) : -1 - qint64(h.value);
        }
        break;
    case 2:
        n.kind = Kind::Bytes;
        break;
    case 3:
        n.kind = Kind::Text;
        break;
    case 4:
    case 5:
        n.kind = h.major == 4 ? Kind::Array : Kind::Map;
        if (!h.indefinite) {
            n.count = qint64(h.value);
        } else {
            n.count = 0;
            for (qsizetype pos = h.next; uchar(m_data.at(pos)) != 0xff; ++n.count)
                pos = h.major == 4 ? nextSibling(pos) : nextSibling(nextSibling(pos));
        }
        break;
    case 6:
        n.kind = Kind::Tag;
        n.tag = h.value;
        break;
    default:
        switch (h.info) {
        case 20: n.kind = Kind::False; break;
        case 21: n.kind = Kind::True; break;
        case 22: n.kind = Kind::Null; break;
        case 23: n.kind = Kind::Undefined; break;
        case 25:
            n.kind = Kind::Double;
            n.real = halfToDouble(quint16(h.value));
            break;
        case 26: {
            const quint32 bits = quint32(h.value);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            n.kind = Kind::Double;
            n.real = f;
            break;
        }
        case 27:
            n.kind = Kind::Double;
            std::memcpy(&n.real, &h.value, sizeof n.real);
            break;
        default:
            n.kind = Kind::Simple;
            n.integer = qint64(h.value);
            break;
        }
        break;
    }
    return n;
}

qsizetype CborTree::nextSiblingWalk(qsizetype at) const
{
    // Items still to pass, counted down as heads are read: no recursion for
    // the definite containers archives are made of.
    quint64 remaining = 1;
    qsizetype pos = at;
    while (remaining > 0) {
        --remaining;
        const Head h = head(pos);
        pos = h.next;
        switch (h.major) {
        case 2:
        case 3:
            if (!h.indefinite) {
                pos += qsizetype(h.value);
                break;
            }
            while (uchar(m_data.at(pos)) != 0xff)
                pos = nextSibling(pos);
            ++pos;
            break;
        case 4:
        case 5:
            if (!h.indefinite) {
                remaining += h.major == 4 ? h.value : 2 * h.value;
                break;
            }
            while (uchar(m_data.at(pos)) != 0xff)
                pos = nextSibling(pos);
            ++pos;
            break;
        case 6:
            ++remaining;
            break;
        default:
            break;
        }
    }
    return pos;
}

QByteArrayView CborTree::stringBytes(qsizetype at, QByteArray& joined) const
{
    const Head h = head(at);
    if (!h.indefinite)
        return QByteArrayView(m_data.constData() + h.next, qsizetype(h.value));
    for (qsizetype pos = h.next; uchar(m_data.at(pos)) != 0xff;) {
        const Head chunk = head(pos);
        joined.append(m_data.constData() + chunk.next, qsizetype(chunk.value));
        pos = chunk.next + qsizetype(chunk.value);
    }
    return QByteArrayView(joined);
}

std::optional<std::span<const qsizetype>> CborTree::indexedChildren(qsizetype at) const
{
    const auto it = std::lower_bound(m_indexed.begin(), m_indexed.end(), at,
                                     [](const Indexed& indexed, qsizetype position) { return indexed.at < position; });
    if (it == m_indexed.end() || it->at != at)
        return std::nullopt;
    return std::span<const qsizetype>(m_children).subspan(std::size_t(it->first), std::size_t(it->count));
}

qsizetype CborTree::find(qsizetype map, QStringView key) const
{
    const Node m = node(map);
    if (m.kind != Kind::Map)
        return -1;
    if (const auto items = indexedChildren(map)) {
        for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
            if (textEquals((*items)[i], key))
                return (*items)[i + 1];
        }
        return -1;
    }
    qsizetype child = firstChild(map);
    for (qint64 i = 0; i < m.count; ++i) {
        const qsizetype value = nextSibling(child);
        if (textEquals(child, key))
            return value;
        child = nextSibling(value);
    }
    return -1;
}

bool CborTree::textEquals(qsizetype at, QStringView key) const
{
    if (head(at).major != 3)
        return false;
    QByteArray joined;
    const QByteArrayView bytes = stringBytes(at, joined);
    // UTF-8 takes at least one byte per UTF-16 unit, and exactly one for
    // ASCII: a shorter or all-ASCII text of another length cannot be equal.
    // Deciding that without decoding matters, as a lookup compares many keys.
    if (bytes.size() < key.size())
        return false;
    if (bytes.size() > key.size() && std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return false;
    // Keys are ASCII almost always: compare unit by unit, decoding only otherwise.
    if (bytes.size() == key.size()) {
        bool ascii = true;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar c = uchar(bytes[i]);
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            if (key[i].unicode() != c)
                return false;
        }
        if (ascii)
            return true;
    }
    const std::optional<QString> decoded = text(at);
    return decoded && *decoded == key;
}

std::optional<QByteArrayView> CborTree::textSlice(qsizetype at) const
{
    const Head h = head(at);
    if (h.major != 3 || h.indefinite)
        return std::nullopt;
    return QByteArrayView(m_data.constData() + h.next, qsizetype(h.value));
}

std::optional<QString> CborTree::text(qsizetype at) const
{
    if (head(at).major != 3)
        return std::nullopt;
    QByteArray joined;
    const QByteArrayView bytes = stringBytes(at, joined);
    // Nearly every string of an archive is ASCII, which needs no decoder.
    // (The empty string keeps the decoder's answer.)
    if (!bytes.isEmpty() && std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

QByteArray CborTree::bytes(qsizetype at) const
{
    if (head(at).major != 2)
        return {};
    QByteArray joined;
    return stringBytes(at, joined).toByteArray();
}

} // namespace plat
