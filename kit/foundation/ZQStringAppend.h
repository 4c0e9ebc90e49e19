#pragma once
// Appending short pieces to a string whose buffer was reserved for them, as
// the writers of a page's HTML do piece by piece. QString's own append takes
// a call and checks for sharing, aliasing and growth each time, which costs
// more than copying a tag; these copy in place when the piece fits a buffer
// the string holds alone, and leave every other case to QString.

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstring>

namespace ZQStringAppend {

// Room in s's own buffer for n more characters and the closing '\0'.
inline char16_t* roomFor(QString& s, qsizetype n)
{
    QString::DataPointer& d = s.data_ptr();
    if (d.needsDetach() || d.freeSpaceAtEnd() <= n)
        return nullptr;
    return d.data() + d.size;
}

// Counts the n characters written at roomFor's answer as s's own.
inline void grow(QString& s, qsizetype n)
{
    QString::DataPointer& d = s.data_ptr();
    d.size += n;
    d.data()[d.size] = u'\0';
}

inline void append(QString& s, QStringView piece)
{
    const qsizetype n = piece.size();
    // An empty view may point nowhere, which memcpy must not be given.
    if (n == 0)
        return;
    if (char16_t* const at = roomFor(s, n)) {
        std::memcpy(at, piece.utf16(), size_t(n) * sizeof(char16_t));
        grow(s, n);
    } else {
        s.append(piece);
    }
}

inline void append(QString& s, QLatin1StringView piece)
{
    const qsizetype n = piece.size();
    if (char16_t* const at = roomFor(s, n)) {
        for (qsizetype i = 0; i < n; ++i)
            at[i] = char16_t(uchar(piece.data()[i]));
        grow(s, n);
    } else {
        s.append(piece);
    }
}

inline void append(QString& s, QChar c)
{
    if (char16_t* const at = roomFor(s, 1)) {
        *at = c.unicode();
        grow(s, 1);
    } else {
        s.append(c);
    }
}

// Inserts piece at position at (0 to s's size), in place when it fits s's
// own buffer and lies outside it: a writer of markup inserts a marker or a
// backslash near the end of what it holds, where QString's insert costs
// more than the few characters it moves.
inline void insert(QString& s, qsizetype at, QStringView piece)
{
    const qsizetype n = piece.size();
    if (n == 0)
        return;
    char16_t* const end = roomFor(s, n);
    const qsizetype size = s.size();
    const char16_t* const from = piece.utf16();
    if (end && (from + n <= end - size || from >= end + n)) {
        char16_t* const data = end - size;
        std::memmove(data + at + n, data + at, size_t(size - at) * sizeof(char16_t));
        std::memcpy(data + at, from, size_t(n) * sizeof(char16_t));
        grow(s, n);
    } else {
        s.insert(at, piece.data(), n);
    }
}

// Cuts s to its first n characters, as QString's truncate does, in place
// when s holds its buffer alone: the room stays for what is appended next.
inline void truncate(QString& s, qsizetype n)
{
    QString::DataPointer& d = s.data_ptr();
    if (d.needsDetach() || n < 0 || n >= d.size) {
        s.truncate(n);
        return;
    }
    d.size = n;
    d.data()[n] = u'\0';
}

} // namespace ZQStringAppend
