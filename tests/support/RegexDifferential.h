#pragma once
// Proves a hand-written matcher equal to the regular expression it replaces:
// both read every string of a small alphabet up to a length (after each of a
// few fixed heads), then random longer ones, each placed inside other text so
// the matcher must keep to its range, and must agree on the match and every
// group's range.

#include "platform/foundation/Regex.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace RegexDifferential {

struct Case {
    QString pattern;
    unsigned options = 0;
    QString alphabet;
    QStringList heads = {QString()};
    int exhaustiveLength = 5;
    int randomCount = 50000;
    int randomLength = 16;
};

inline QString visible(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

inline QString describe(const std::optional<plat::TextCheckingResult>& match)
{
    if (!match)
        return QStringLiteral("no match");
    QString out;
    for (int i = 0; i < match->numberOfRanges(); ++i) {
        const plat::Range r = match->rangeAtIndex(i);
        out += r.isNotFound() ? QStringLiteral("- ") : QStringLiteral("(%1,%2) ").arg(r.location).arg(r.length);
    }
    return out;
}

inline bool same(const std::optional<plat::TextCheckingResult>& a, const std::optional<plat::TextCheckingResult>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->numberOfRanges() != b->numberOfRanges())
        return false;
    for (int i = 0; i < a->numberOfRanges(); ++i) {
        if (a->rangeAtIndex(i) != b->rangeAtIndex(i))
            return false;
    }
    return true;
}

// Runs both on text's range; false (with a failure naming the input) when they differ.
template <typename Matcher>
bool agree(const plat::Regex& regex, const Matcher& matcher, const QString& text, plat::Range range)
{
    const auto expected = regex.firstMatch(text, range, plat::MatchingAnchored);
    const auto actual = matcher(text, range);
    if (same(expected, actual))
        return true;
    ADD_FAILURE() << "pattern " << regex.pattern().toStdString() << " on \"" << visible(text).toStdString()
                  << "\" range (" << range.location << "," << range.length << "): expected "
                  << describe(expected).toStdString() << ", got " << describe(actual).toStdString();
    return false;
}

template <typename Matcher>
void expectSameAsPattern(const Case& c, const Matcher& matcher)
{
    const auto regex = plat::Regex::create(c.pattern, c.options);
    ASSERT_TRUE(regex) << c.pattern.toStdString();
    const qsizetype n = c.alphabet.size();
    // A CR before the range and text after it: neither may count.
    const QString before = QStringLiteral("\r");
    const QString after = QStringLiteral("\n#`");
    for (const QString& head : c.heads) {
        std::vector<qsizetype> digits;
        for (int length = 0; length <= c.exhaustiveLength; ++length) {
            digits.assign(size_t(length), 0);
            for (;;) {
                QString tail;
                for (const qsizetype d : digits)
                    tail += c.alphabet.at(d);
                const QString body = head + tail;
                if (!agree(*regex, matcher, before + body + after, plat::Range(before.size(), body.size())))
                    return;
                size_t k = 0;
                while (k < digits.size() && ++digits[k] == n)
                    digits[k++] = 0;
                if (k == digits.size())
                    break;
            }
        }
    }
    std::mt19937 random(20261212);
    const auto pick = [&](int maxLength) {
        QString s;
        const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
        for (int i = 0; i < length; ++i)
            s += c.alphabet.at(std::uniform_int_distribution<qsizetype>(0, n - 1)(random));
        return s;
    };
    for (int i = 0; i < c.randomCount; ++i) {
        const QString& head = c.heads.at(i % c.heads.size());
        const QString outsideBefore = pick(2);
        const QString body = head + pick(c.randomLength);
        if (!agree(*regex, matcher, outsideBefore + body + pick(2), plat::Range(outsideBefore.size(), body.size())))
            return;
    }
}

} // namespace RegexDifferential
