/*
 * Tests code points for membership through immutable Impl objects that CharacterSet copies share.
 * Every route to a new Impl starts from a finished ICU set, which the constructor freezes and then
 * samples into a small ASCII bitmap, so both give the same answers. Operations that produce a
 * different set thaw a copy, change it and wrap it in a fresh Impl, leaving the source untouched.
 */
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/IcuAlias.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

namespace plat {

struct CharacterSet::Impl {
    icu::UnicodeSet set; // frozen: contains() uses ICU's BMP lookup tables
    // ASCII, which most text is, answered from two words instead of a call into ICU.
    quint64 ascii[2] = {0, 0};

    explicit Impl(const icu::UnicodeSet& s) : set(s)
    {
        set.freeze();
        // Code point c lives in word c / 64 at bit c % 64: 'A' (65) is bit 1 of ascii[1].
        for (UChar32 c = 0; c < 128; ++c) {
            if (set.contains(c))
                ascii[c >> 6] |= quint64(1) << (c & 63);
        }
    }
};

namespace {

// A modifiable copy (copies of a frozen set stay frozen).
std::unique_ptr<icu::UnicodeSet> thawed(const icu::UnicodeSet& set)
{
    return std::unique_ptr<icu::UnicodeSet>(set.cloneAsThawed());
}

} // namespace

CharacterSet::CharacterSet()
{
    // Default-built sets share one empty Impl, so contains() can use d without a null check. A
    // moved-from set has a null d until it is assigned again.
    static const auto empty = std::make_shared<const Impl>(icu::UnicodeSet());
    d = empty;
}
CharacterSet::CharacterSet(std::shared_ptr<const Impl> impl) : d(std::move(impl)) {}
CharacterSet::CharacterSet(const CharacterSet&) = default;
CharacterSet& CharacterSet::operator=(const CharacterSet&) = default;
CharacterSet::CharacterSet(CharacterSet&&) noexcept = default;
CharacterSet& CharacterSet::operator=(CharacterSet&&) noexcept = default;
CharacterSet::~CharacterSet() = default;

const CharacterSet& CharacterSet::whitespace()
{
    // Parsed once, on the first call; the language makes the initialisation of a local static
    // thread-safe.
    static const CharacterSet set = fromPattern(QStringLiteral("[\\p{Zs}\\u0009]"));
    return set;
}

const CharacterSet& CharacterSet::newline()
{
    static const CharacterSet set = fromPattern(QStringLiteral("[\\u000A-\\u000D\\u0085\\u2028\\u2029]"));
    return set;
}

const CharacterSet& CharacterSet::whitespaceAndNewline()
{
    static const CharacterSet set = fromPattern(QStringLiteral("[\\p{Zs}\\u0009\\u000A-\\u000D\\u0085\\u2028\\u2029]"));
    return set;
}

const CharacterSet& CharacterSet::punctuation()
{
    static const CharacterSet set = fromPattern(QStringLiteral("[\\p{P}]"));
    return set;
}

const CharacterSet& CharacterSet::decimalDigits()
{
    static const CharacterSet set = fromPattern(QStringLiteral("[\\p{Nd}]"));
    return set;
}

const CharacterSet& CharacterSet::letters()
{
    static const CharacterSet set = fromPattern(QStringLiteral("[\\p{L}\\p{M}]"));
    return set;
}

const CharacterSet& CharacterSet::alphanumerics()
{
    // \p{N} is wider than the Nd of decimalDigits(): the Roman numeral U+2167 is in this set but
    // not in that one.
    static const CharacterSet set = fromPattern(QStringLiteral("[\\p{L}\\p{M}\\p{N}]"));
    return set;
}

CharacterSet CharacterSet::fromString(const QString& characters)
{
    icu::UnicodeSet set;
    // Adds each code point separately, not the string as one element. A surrogate pair counts as
    // one character and repeats collapse.
    set.addAll(aliasOf(characters));
    return CharacterSet(std::make_shared<const Impl>(set));
}

CharacterSet CharacterSet::fromPattern(const QString& icuPattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(aliasOf(icuPattern), status);
    if (U_FAILURE(status))
        return CharacterSet();
    return CharacterSet(std::make_shared<const Impl>(set));
}

bool CharacterSet::contains(char32_t codePoint) const
{
    // The bound also keeps the word index at 0 or 1.
    if (codePoint < 128)
        return (d->ascii[codePoint >> 6] >> (codePoint & 63)) & 1;
    return d->set.contains(UChar32(codePoint));
}

CharacterSet CharacterSet::inverted() const
{
    auto set = thawed(d->set);
    // Complements over the whole range U+0000 to U+10FFFF, so inverting an empty set gives one
    // that holds every code point.
    set->complement();
    return CharacterSet(std::make_shared<const Impl>(*set));
}

CharacterSet CharacterSet::united(const CharacterSet& other) const
{
    auto set = thawed(d->set);
    set->addAll(other.d->set);
    return CharacterSet(std::make_shared<const Impl>(*set));
}

} // namespace plat
