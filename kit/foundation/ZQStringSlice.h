#pragma once
// Pieces of a string that share its buffer instead of copying their
// characters. A page's block tree holds a piece of the page for every line;
// copied, those pieces cost more than the page itself. A piece holds a
// reference on the whole buffer, so it stays valid whatever happens to the
// string it came from, and changing either copies first, as with any shared
// QString. A piece is not followed by a '\0': read it by its size.

#include <QString>
#include <utility>

namespace ZQStringSlice {

// Whether pieces of text share its buffer; a string over raw data gives copies.
inline bool canShare(const QString& text)
{
    return text.data_ptr().d != nullptr;
}

// The characters [from, from + length) of text, sharing its buffer when it can.
inline QString slice(const QString& text, qsizetype from, qsizetype length)
{
    if (!canShare(text) || from < 0 || length <= 0 || from + length > text.size()
        || (from == 0 && length == text.size()))
        return text.mid(from, length);
    QString::DataPointer piece = text.data_ptr();
    piece.ptr += from;
    piece.size = length;
    return QString(std::move(piece));
}

// Appends next to s. When next continues s in the same buffer, s only grows
// over it: the lines of a paragraph that follow each other on the page join
// without copying a character. Otherwise a piece gets a buffer of its own:
// QString keeps the room before a piece when it grows one, and a piece far
// into a long page would take a buffer as large as the page up to it.
inline void append(QString& s, const QString& next)
{
    QString::DataPointer& own = s.data_ptr();
    const QString::DataPointer& other = next.data_ptr();
    if (own.d && own.d == other.d && own.ptr + own.size == other.ptr) {
        own.size += other.size;
        return;
    }
    if (own.freeSpaceAtBegin() > 0) {
        QString joined;
        joined.reserve(s.size() + next.size());
        joined.append(s).append(next);
        s = std::move(joined);
        return;
    }
    s += next;
}

} // namespace ZQStringSlice
