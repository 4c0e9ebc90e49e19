/*
 * Decides cheaply whether a paragraph needs an inline scan, hands those that do to
 * ZQParagraphScan, and reads link destinations and titles by itself. The scan entry points differ
 * in where results go: the paragraph edited in place, spans as values, or an HTML value that
 * answers questions about raw positions. Link reading is a state machine over escape-masked
 * characters that yields ranges; parseLinkAndTitle turns those into a ZQLinkRef, sharing recent
 * destination strings if asked. The filters and scan buffers belong to the parser and are reused
 * from one scan to the next.
 */
#include "kit/filters/ZQParagraphParser.h"

#include "kit/filters/ZQBaseFilter.h"
#include "kit/filters/ZQEscapeFilter.h"
#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQParagraphScan.h"
#include "kit/filters/ZQTagEntityFilter.h"
#include "kit/foundation/ZQCharacterLanes.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/CharacterSet.h"

#include <algorithm>
#include <array>

namespace {

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60)
        || (u >= 0x7B && u <= 0x7E);
}

// Reads text as its escape-masked form ("\*" reads as "vv") without copying it:
// the pairing runs left to right, so the reader must be asked in order.
class MaskedReader {
public:
    explicit MaskedReader(QStringView text) : m_text(text) {}
    QChar at(qsizetype i)
    {
        if (i < m_maskedUntil)
            return QLatin1Char('v');
        // Of two backslashes and a star, the first backslash masks positions 0 and 1, and the star
        // at 2 is read as itself. A backslash at the end, or before anything but ASCII
        // punctuation, stands as written.
        if (m_text[i] == QLatin1Char('\\') && i + 1 < m_text.size() && isAsciiPunctuation(m_text[i + 1])) {
            m_maskedUntil = i + 2;
            return QLatin1Char('v');
        }
        return m_text[i];
    }

private:
    QStringView m_text;
    // End of the last masked pair; going back to a position before it would give "v" whatever
    // stands there.
    qsizetype m_maskedUntil = 0;
};

// Where the reader is within a destination and title. Bare and Angle are the two ways to write a
// destination; the After states wait for what may follow.
enum class State { Start, Angle, Bare, AfterDestination, Title, AfterTitle };

// Membership in a character set, ASCII answered from a table made of the set
// itself: a definition's every character is asked about twice.
class AsciiCached {
public:
    explicit AsciiCached(const plat::CharacterSet& set) : m_set(set)
    {
        for (char16_t c = 0; c < 128; ++c)
            m_ascii[c] = set.contains(QChar(c));
    }
    bool contains(QChar c) const { return c.unicode() < 128 ? m_ascii[c.unicode()] : m_set.contains(c); }

private:
    // Kept by reference for the characters past ASCII, so the set must outlive this object.
    const plat::CharacterSet& m_set;
    std::array<bool, 128> m_ascii{};
};

// The blanks that part a destination from its title: spaces, tabs and line
// ends, vertical tabs and form feeds too. A no-break or wide space is
// more of a bare destination.
bool isLinkBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

} // namespace

ZQParagraphParser::ZQParagraphParser()
    : m_scanBuffers(std::make_unique<ScanBuffers>()), m_linkFilter(std::make_shared<ZQLinkFilter>()), m_imageFilter(std::make_shared<ZQImageFilter>()),
      m_baseFilter(std::make_shared<ZQBaseFilter>()), m_tagEntityFilter(std::make_shared<ZQTagEntityFilter>()),
      m_escapeFilter(std::make_shared<ZQEscapeFilter>())
{
}

// Defined here because the header only declares ScanBuffers, and deleting it needs the full type.
ZQParagraphParser::~ZQParagraphParser() = default;

// Most paragraphs of a page are plain prose.
bool ZQParagraphParser::isPlainProse(QStringView text)
{
    bool hasTabs = false;
    return isPlainProse(text, hasTabs);
}

bool ZQParagraphParser::isPlainProse(QStringView text, bool& hasTabs)
{
    // The characters that can open, close, escape or need escaping are ASCII;
    // the tab is told apart in the same pass.
    enum : char { Plain, Special, Tab };
    // Serves the tail that is too short for a full block. Its special characters must be the same
    // as those compared in the block loop, or the answer would depend on where a character stands.
    static constexpr auto kinds = [] {
        std::array<char, 128> table{};
        for (const char c : {'*', '+', '_', '~', '-', '`', '[', ']', '!', '<', '>', '&', '"', '\\'})
            table[size_t(c)] = Special;
        table[size_t('\t')] = Tab;
        return table;
    }();
    hasTabs = false;
    const char16_t* const chars = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Eight characters at a time: each is compared with every special one.
    using namespace ZQCharacterLanes;
    // Tabs are gathered over the blocks and tested once after the loop, as they do not end the
    // search.
    Mask tabs{};
    // With a width of 8 and 19 characters, two blocks cover 0 to 15 and the loop below reads 16 to
    // 18.
    for (; i + Width <= n; i += Width) {
        const Lanes lanes = load(chars + i);
        const Mask special = (lanes == splat(u'*')) | (lanes == splat(u'+')) | (lanes == splat(u'_'))
            | (lanes == splat(u'~')) | (lanes == splat(u'-')) | (lanes == splat(u'`')) | (lanes == splat(u'['))
            | (lanes == splat(u']')) | (lanes == splat(u'!')) | (lanes == splat(u'<')) | (lanes == splat(u'>'))
            | (lanes == splat(u'&')) | (lanes == splat(u'"')) | (lanes == splat(u'\\'));
        if (any(special))
            return false;
        tabs |= lanes == splat(u'\t');
    }
    hasTabs = any(tabs);
    for (; i < n; ++i) {
        const char16_t c = chars[i];
        // The range check comes first: the table has entries for ASCII alone, and anything above
        // is plain.
        if (c < 128 && kinds[c] != Plain) {
            if (kinds[c] == Special)
                return false;
            hasTabs = true;
        }
    }
    return true;
}

void ZQParagraphParser::parseParagraph(plat::MutableAttributedString& paragraph, Markers* highlighters,
                                       qint64 parseOptions, ZQRenderContext& context)
{
    // Leaving here keeps the paragraph unedited, adds no records and saves the setup of a scan.
    if (isPlainProse(paragraph.string()))
        return;
    ZQParagraphScan(*this, paragraph, highlighters, parseOptions, context).run();
}

void ZQParagraphParser::parseParagraph(plat::MutableAttributedString& paragraph, Markers* highlighters,
                                       PairedSpans* spans, qint64 parseOptions, ZQRenderContext& context)
{
    if (isPlainProse(paragraph.string()))
        return;
    ZQParagraphScan scan(*this, paragraph, highlighters, parseOptions, context);
    // Must come before run, which looks for the span list when it meets a pair.
    scan.collectSpansAsValues(spans);
    scan.run();
}

ZQParagraphParser::HTML ZQParagraphParser::paragraphHTML(const QString& text, qint64 parseOptions,
                                                         ZQRenderContext& context)
{
    plat::MutableAttributedString paragraph(text);
    ZQParagraphScan scan(*this, paragraph, nullptr, parseOptions, context, true);
    scan.run();
    // While the scan could write plain text, the result lies in the scan and not in paragraph, so
    // it is taken from there.
    if (scan.wrotePlain())
        return {scan.plainText(), scan.plainMarks(), std::nullopt};
    // The text is taken before the paragraph is moved from on the next line.
    HTML html{paragraph.string(), {}, std::nullopt};
    html.attributed.emplace(std::move(paragraph));
    return html;
}

bool ZQParagraphParser::HTML::rawAt(qsizetype position) const
{
    if (attributed)
        return !attributed->attributeAtIndex(ZQAttr::Raw, position).isNull();
    // The ranges are in order and apart, so just the last one starting at or before position can
    // hold it. With ranges 3 to 7 and 10 to 12, position 5 is inside the first, while 8 is past
    // its end and not raw.
    const auto after = std::upper_bound(raw.begin(), raw.end(), position,
                                        [](qsizetype p, const plat::Range& range) { return p < range.location; });
    return after != raw.begin() && std::prev(after)->end() > position;
}

bool ZQParagraphParser::HTML::literalAt(qsizetype position) const
{
    return rawAt(position) || (attributed && !attributed->attributeAtIndex(ZQAttr::Entity, position).isNull());
}

int ZQParagraphParser::checkTag(const plat::AttributedString& text, plat::Range range)
{
    // The scan gets a copy, so the caller's text stays as it is.
    plat::MutableAttributedString tag(text.attributedSubstring(range));
    const QString& string = tag.string();
    // The check starts at the first character after "<" or "</", hence 1 or 2.
    const qsizetype start = string.startsWith(QLatin1String("</")) ? 2 : string.startsWith(QLatin1Char('<')) ? 1 : 0;
    ZQRenderContext context;
    context.setRenderTargetType(ZQRenderContext::TargetMarkup);
    Markers found;
    found.reserve(2);
    ZQParagraphScan(*this, tag, &found, HighlightOption, context).checkTagAt(start);
    if (found.empty())
        return 0;
    // The first record decides, and one of any kind but raw HTML counts as an autolink.
    return found.front()->nodeType() == ZQNodeType::RawHtml ? 1 : 2;
}

std::optional<ZQParagraphParser::LinkAndTitle> ZQParagraphParser::readLinkAndTitle(QStringView text, bool matched)
{
    static const AsciiCached newline(plat::CharacterSet::newline());
    // Seeing masked text, the states below take an escaped quote, parenthesis or angle bracket for
    // an ordinary character.
    MaskedReader reader(text);
    // An inline link's tail takes any white space as blanks. Between a
    // definition's parts only spaces, tabs and one line end stand: a vertical
    // tab or form feed there is no blank and no line end, and leaves the line
    // no definition (it still ends a bare destination, as a blank does).
    const bool definition = !matched;
    const auto blank = [definition](QChar c) {
        return definition ? c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' : isLinkBlank(c);
    };
    const auto lineEnd = [definition](QChar c) {
        return definition ? c == u'\n' || c == u'\r' : newline.contains(c);
    };

    State state = State::Start;
    qsizetype destStart = 0, destEnd = 0, destTokenEnd = 0;
    qsizetype titleStart = 0, titleEnd = 0;
    char16_t titleOpen = 0, titleClose = 0;
    bool newlineAfterDestination = false;
    // Whether the title began on a line below the destination; then a bad title line can be given
    // up without losing the destination.
    bool newlineBeforeTitle = false;
    bool withTitle = false;
    bool angle = false;
    bool parenOpen = false;
    qsizetype consumed = -1; // set when the parse ends before the end of the text

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && consumed < 0; ++i) {
        const QChar c = reader.at(i);
        switch (state) {
        case State::Start:
            if (c == QLatin1Char('<')) {
                destStart = i + 1;
                angle = true;
                state = State::Angle;
            } else if (!blank(c)) {
                // A closing parenthesis means there is no destination. The blank test catches a
                // vertical tab or form feed in a definition, which the blank check above let
                // through.
                if (c == QLatin1Char(')') || isLinkBlank(c))
                    return std::nullopt;
                // The first character counts towards the one level of parentheses allowed.
                parenOpen = c == QLatin1Char('(');
                destStart = i;
                state = State::Bare;
            }
            break;
        case State::Angle:
            if (c == QLatin1Char('>')) {
                destEnd = i;
                destTokenEnd = i + 1;
                state = State::AfterDestination;
            } else if (newline.contains(c) || c == QLatin1Char('<')) {
                return std::nullopt;
            }
            break;
        case State::Bare:
            if (!isLinkBlank(c)) {
                // A bare destination holds one level of parentheses:
                // a second "(" or a stray ")" ends the reading at once, so a
                // tail that runs far is not read to its end.
                if (c == QLatin1Char('(')) {
                    if (parenOpen)
                        return std::nullopt;
                    parenOpen = true;
                } else if (c == QLatin1Char(')')) {
                    if (!parenOpen)
                        return std::nullopt;
                    parenOpen = false;
                }
                break;
            }
            // The blank that ends the destination falls through to be judged there as well, so
            // that a line end right after it is noted.
            destEnd = destTokenEnd = i;
            state = State::AfterDestination;
            [[fallthrough]];
        case State::AfterDestination:
            if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('(')) {
                titleOpen = c.unicode();
                titleClose = c == QLatin1Char('(') ? u')' : titleOpen;
                titleStart = i + 1;
                newlineBeforeTitle = newlineAfterDestination;
                state = State::Title;
            } else if (blank(c)) {
                newlineAfterDestination = newlineAfterDestination || lineEnd(c);
            } else if (newlineAfterDestination) {
                // For "/a", a line end and "foo", the "f" sets consumed to 2: the line end and
                // "foo" are left to the caller.
                consumed = destTokenEnd; // the definition ended at the line's end
            } else {
                return std::nullopt;
            }
            break;
        case State::Title:
            if (c.unicode() == titleClose) {
                titleEnd = i;
                state = State::AfterTitle;
            }
            break;
        case State::AfterTitle:
            if (lineEnd(c)) {
                withTitle = true;
                // The line end after a title belongs to the definition, so reading goes on at the
                // next line.
                consumed = i + 1;
            } else if (!blank(c)) {
                if (!newlineBeforeTitle)
                    return std::nullopt;
                // withTitle stays false here although the title's positions are set, so the result
                // reports no title.
                consumed = destTokenEnd; // the title line is text of its own
            }
            break;
        }
    }

    if (consumed < 0) {
        switch (state) {
        case State::Start:
        case State::Angle:
        case State::Title:
            return std::nullopt;
        case State::Bare:
            // No blank came to close the destination, so it runs to the end: "/url" gives 0 to 4.
            destEnd = destTokenEnd = n;
            consumed = n;
            break;
        case State::AfterDestination:
            // Blanks after the destination are not counted as consumed.
            consumed = destTokenEnd;
            break;
        case State::AfterTitle:
            withTitle = true;
            consumed = n;
            break;
        }
    }

    // Rejects a reading that fell back to the destination alone with text after it. The raw text
    // is asked, as the reader cannot go back to consumed; masking changes no blanks.
    if (matched) {
        for (qsizetype i = consumed; i < n; ++i) {
            if (!isLinkBlank(text[i]))
                return std::nullopt;
        }
    }

    // titleQuote may be set from a title that was given up, so it means something only together
    // with withTitle.
    return LinkAndTitle{plat::Range(destStart, destEnd - destStart),
                        withTitle ? plat::Range(titleStart, titleEnd - titleStart) : plat::Range(0, 0), withTitle,
                        angle, titleOpen, consumed};
}

// The reference points into one of the two slots, and a later call can overwrite that slot: copy
// the string before asking again.
const QString& ZQParagraphParser::RecentStrings::share(QStringView text)
{
    // Empty slots are passed over, so an unused one is not taken for a match with empty text.
    const auto known = std::find_if(m_last.begin(), m_last.end(), [&](const QString& last) {
        return !last.isEmpty() && QStringView(last) == text;
    });
    if (known != m_last.end())
        return *known;
    m_last[m_older] = text.toString();
    const QString& kept = m_last[m_older];
    // A match does not touch m_older, so the slot written longest ago goes first: after A, B, A
    // again and then C, it is A that C replaces.
    m_older = 1 - m_older;
    return kept;
}

std::shared_ptr<ZQLinkRef> ZQParagraphParser::parseLinkAndTitle(QStringView text, plat::Range* effectRange,
                                                                 bool matched, qint64 /*parseOptions*/,
                                                                 RecentStrings* recent)
{
    const std::optional<LinkAndTitle> read = readLinkAndTitle(text, matched);
    // On failure effectRange is left as the caller set it.
    if (!read)
        return nullptr;
    // Cut from the text itself and not its masked form, so escapes in destination and title are
    // still as written.
    const QStringView destination = text.mid(read->destination.location, read->destination.length);
    // Made just when no recent strings are given; otherwise a repeated destination costs no copy
    // of its characters here.
    const QString copied = recent ? QString() : destination.toString();
    auto ref = ZQLinkRef::initWithLink(recent ? recent->share(destination) : copied,
                                       read->withTitle
                                           ? text.mid(read->title.location, read->title.length).toString()
                                           : QString());
    ref->setHasLinkBracket(read->angle);
    if (read->withTitle)
        ref->setTitleQuote(read->titleQuote);
    // Starts at 0, so blanks before the destination are part of the range.
    if (effectRange)
        *effectRange = plat::Range(0, read->consumed);
    return ref;
}
