#pragma once
// A run of one character as the inline parser meets it reading left to
// right: a backslash takes the character after it out of any run, so an
// escaped "*" or "`" neither starts nor lengthens one.

#include <QStringView>
#include <QtGlobal>

struct ZQCharacterRun {
    qsizetype start;
    qsizetype end;

    qsizetype length() const { return end - start; }

    // The first run in text[from, to) of a character starts(c) holds for,
    // cut at to; {to, to} when there is none. from must not stand right
    // after an escaping backslash: the end of a run read before is such a
    // place.
    template <class Starts>
    static ZQCharacterRun next(QStringView text, qsizetype from, qsizetype to, const Starts& starts);
};

template <class Starts>
ZQCharacterRun ZQCharacterRun::next(QStringView text, qsizetype from, qsizetype to, const Starts& starts)
{
    for (qsizetype k = from; k < to; ++k) {
        const QChar c = text.at(k);
        if (c == u'\\') {
            ++k;
            continue;
        }
        if (!starts(c))
            continue;
        qsizetype end = k + 1;
        while (end < to && text.at(end) == c)
            ++end;
        return {k, end};
    }
    return {to, to};
}
