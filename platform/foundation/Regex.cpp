/*
 * Compiles patterns with ICU and runs searches that report ranges in the caller's text. The public
 * matching calls go through search(), which picks a matcher, sets its bounds and hands each match
 * to a block; the callers differ only in what their block collects and whether it stops the walk.
 * Replacement builds on the same walk and expands the template through replacementString(). The
 * compiled pattern does not change after create(), while the spare matcher is shared state that a
 * search must claim first.
 */
#include "platform/foundation/Regex.h"
#include "platform/foundation/IcuAlias.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <atomic>

namespace plat {

struct Regex::Impl {
    // Declared ahead of the matcher so that it is destroyed after it: an ICU matcher refers to its
    // pattern and must not outlive it.
    std::unique_ptr<icu::RegexPattern> pattern; // immutable after compiling; shared by all matchers
    // One matcher kept for reuse: a fresh matcher regrows its backtracking stack on
    // every search, which costs more than the search itself on short lines. Whoever
    // finds it free takes it; a concurrent or nested search makes its own.
    std::unique_ptr<icu::RegexMatcher> spareMatcher;
    // Guards spareMatcher: only the search that changed this from false to true may look at or set
    // the pointer.
    std::atomic<bool> spareInUse{false};
};

namespace {

// The option bits differ from ICU's, so passing them straight through would change their meaning:
// bit value 4 is RegexIgnoreMetacharacters here but UREGEX_COMMENTS in ICU. Bits without a line
// below are ignored.
uint32_t icuFlags(unsigned options)
{
    uint32_t flags = 0;
    if (options & RegexCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & RegexAllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & RegexIgnoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & RegexDotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & RegexAnchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & RegexUseUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options & RegexUseUnicodeWordBoundaries) flags |= UREGEX_UWORD;
    return flags;
}

// Ranges in the text from a matcher whose input begins at offset.
void readResult(const icu::RegexMatcher& matcher, qsizetype offset, TextCheckingResult& result)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groups = matcher.groupCount();
    // search() passes the same object for each match, so the previous match's ranges must go
    // before appending.
    result = TextCheckingResult();
    // groupCount() leaves out group 0, the whole match, hence the inclusive bound.
    for (int32_t i = 0; i <= groups; ++i) {
        const int64_t start = matcher.start64(i, status);
        const int64_t end = matcher.end64(i, status);
        // ICU reports -1 for a group that took no part. Otherwise the offset turns matcher
        // positions into text positions: with offset 10, a group from 2 to 5 becomes {12, 3}.
        result.append(start < 0 ? Range::notFound() : Range(offset + qsizetype(start), qsizetype(end - start)));
    }
}

} // namespace

TextCheckingResult::TextCheckingResult(const std::vector<Range>& ranges)
{
    for (const Range& range : ranges)
        append(range);
}

// rangeAtIndex() has already served the valid inline indexes, so what passes the check is at least
// NearRanges; index 6 reads m_far[0].
Range TextCheckingResult::farRangeAtIndex(int i) const
{
    if (i < 0 || i >= numberOfRanges())
        throw RangeError("TextCheckingResult::rangeAtIndex: no such group");
    return m_far[size_t(i - NearRanges)];
}

Regex::Regex() : d(std::make_unique<Impl>()) {}
Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::create(const QString& pattern, unsigned options, QString* error)
{
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(aliasOf(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled) {
        if (error) {
            *error = QStringLiteral("Invalid regular expression \"%1\": %2 at offset %3")
                         .arg(pattern, QString::fromLatin1(u_errorName(status)))
                         .arg(parseError.offset);
        }
        return nullptr;
    }
    // The constructor is private, which rules out std::make_shared. The object is filled in here
    // before callers get it as const.
    std::shared_ptr<Regex> regex(new Regex());
    regex->d->pattern = std::move(compiled);
    regex->m_pattern = pattern;
    regex->m_options = options;
    return regex;
}

// Asks a matcher without input, since the count depends on the pattern alone; returns 0 if ICU
// cannot create one.
int Regex::numberOfCaptureGroups() const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(d->pattern->matcher(status));
    return U_SUCCESS(status) ? int(matcher->groupCount()) : 0;
}

template <typename Block>
void Regex::search(const QString& text, Range range, unsigned matchingOptions, const Block& block) const
{
    checkRange(range, text.size(), "Regex::enumerateMatches");
    if (text.size() > std::numeric_limits<int32_t>::max())
        throw RangeError("Regex::enumerateMatches: text too long for ICU");
    // With opaque, anchoring bounds (the default) the matcher reads only the range: ICU's
    // look-behind would otherwise see text before a region. The alias reads the QString's
    // buffer in place and must outlive the matcher.
    const bool onlyRange = (matchingOptions & (MatchingWithTransparentBounds | MatchingWithoutAnchoringBounds)) == 0;
    const icu::UnicodeString input = onlyRange ? aliasOf(text, range) : aliasOf(text);
    // An aliased range makes the matcher count from the range's start, so results need shifting.
    // With the whole text as input, positions are already those of the text.
    const qsizetype offset = onlyRange ? range.location : 0;
    UErrorCode status = U_ZERO_ERROR;
    bool free = false;
    // Never waits, so a block that searches with the same Regex cannot deadlock. The acquire pairs
    // with the release below, making a matcher stored by the previous holder visible here.
    const bool reuse = d->spareInUse.compare_exchange_strong(free, true, std::memory_order_acquire);
    // Gives the claim back on each way out, including early returns and a throwing block. The flag
    // is null when the claim failed, so that another search's claim is not cleared.
    struct Release {
        std::atomic<bool>* flag;
        ~Release()
        {
            if (flag)
                flag->store(false, std::memory_order_release);
        }
    } release{reuse ? &d->spareInUse : nullptr};
    std::unique_ptr<icu::RegexMatcher> own;
    // Stays valid when own is moved into the spare slot, because only ownership changes hands.
    icu::RegexMatcher* matcher = nullptr;
    if (reuse && d->spareMatcher) {
        matcher = d->spareMatcher.get();
        matcher->reset(input);
    } else {
        own.reset(d->pattern->matcher(input, status));
        if (U_FAILURE(status))
            return;
        matcher = own.get();
    }
    // Both bounds are set on each search, since a reused matcher may still carry the previous
    // caller's choice.
    matcher->useAnchoringBounds((matchingOptions & MatchingWithoutAnchoringBounds) == 0);
    matcher->useTransparentBounds((matchingOptions & MatchingWithTransparentBounds) != 0);
    if (!onlyRange)
        matcher->region(int64_t(range.location), int64_t(range.end()), status);
    if (U_FAILURE(status))
        return;
    // The spare matcher keeps its input until its next use resets it: nothing reads
    // the input in between, and closing it never touches the text.
    if (reuse && !d->spareMatcher)
        d->spareMatcher = std::move(own);

    bool stop = false;
    TextCheckingResult result;
    // An anchored search reports at most one match, which must begin at the range's start but need
    // not reach its end.
    if (matchingOptions & MatchingAnchored) {
        if (matcher->lookingAt(status) && U_SUCCESS(status)) {
            readResult(*matcher, offset, result);
            block(result, &stop);
        }
        return;
    }
    // find() itself steps past an empty match, so the loop always advances.
    while (!stop && matcher->find(status) && U_SUCCESS(status)) {
        readResult(*matcher, offset, result);
        block(result, &stop);
    }
}

void Regex::enumerateMatches(const QString& text, Range range, unsigned matchingOptions,
                             const std::function<void(const TextCheckingResult&, bool* stop)>& block) const
{
    search(text, range, matchingOptions, block);
}

std::vector<TextCheckingResult> Regex::matches(const QString& text, Range range, unsigned matchingOptions) const
{
    std::vector<TextCheckingResult> all;
    search(text, range, matchingOptions, [&](const TextCheckingResult& r, bool*) { all.push_back(r); });
    return all;
}

std::optional<TextCheckingResult> Regex::firstMatch(const QString& text, Range range,
                                                    unsigned matchingOptions) const
{
    std::optional<TextCheckingResult> first;
    search(text, range, matchingOptions, [&](const TextCheckingResult& r, bool* stop) {
        // Copies the result, because the one passed in belongs to search() and ends with it.
        first = r;
        *stop = true;
    });
    return first;
}

Range Regex::rangeOfFirstMatch(const QString& text, Range range, unsigned matchingOptions) const
{
    Range first = Range::notFound();
    search(text, range, matchingOptions, [&](const TextCheckingResult& r, bool* stop) {
        first = r.range();
        *stop = true;
    });
    return first;
}

qsizetype Regex::numberOfMatches(const QString& text, Range range, unsigned matchingOptions) const
{
    qsizetype count = 0;
    search(text, range, matchingOptions, [&](const TextCheckingResult&, bool*) { ++count; });
    return count;
}

QString Regex::stringByReplacingMatches(const QString& text, Range range, const QString& templ,
                                        unsigned matchingOptions) const
{
    QString out;
    // End of the text already dealt with. Starting at 0 and finishing with the tail keeps the text
    // outside range: replacing digits with "#" in "a1b2" over {0, 2} appends "a" and "#", sets
    // this to 2, then adds "b2".
    qsizetype copied = 0;
    bool replaced = false;
    search(text, range, matchingOptions, [&](const TextCheckingResult& r, bool*) {
        out += QStringView(text).mid(copied, r.range().location - copied);
        out += replacementString(r, text, templ);
        copied = r.range().end();
        replaced = true;
    });
    if (!replaced)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString Regex::replacementString(const TextCheckingResult& result, const QString& text, const QString& templ) const
{
    // "$n" takes as many digits as still name an existing group; "\" makes the next character literal.
    const int groups = result.numberOfRanges() - 1;
    const auto digitAt = [&](qsizetype i) {
        // Gives -1 past the end as well, so looking one character ahead needs no bounds check.
        return i < templ.size() && templ[i] >= u'0' && templ[i] <= u'9' ? templ[i].unicode() - u'0' : -1;
    };
    QString out;
    out.reserve(templ.size());
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        // A backslash that ends the template has nothing to escape and is copied as it is.
        if (c == u'\\' && i + 1 < templ.size()) {
            out += templ[++i];
            continue;
        }
        if (c != u'$' || digitAt(i + 1) < 0) {
            out += c;
            continue;
        }
        // The first digit is taken even if no such group exists; more follow only while the number
        // fits. With 3 groups, "$12" is group 1 followed by a literal "2", and "$7" expands to
        // nothing.
        int group = digitAt(++i);
        while (digitAt(i + 1) >= 0) {
            const int longer = group * 10 + digitAt(i + 1);
            if (longer > groups)
                break;
            group = longer;
            ++i;
        }
        if (group <= groups) {
            const Range r = result.rangeAtIndex(group);
            if (!r.isNotFound())
                out += QStringView(text).mid(r.location, r.length);
        }
    }
    return out;
}

// Also escapes "#", which opens a comment under RegexAllowCommentsAndWhitespace, and "-", which
// forms ranges inside a set. "a.b" becomes "a\.b".
QString Regex::escapedPattern(const QString& text)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}#-");
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace plat
