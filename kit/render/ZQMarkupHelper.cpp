/*
 * Compares and sets the fonts of rich text, and makes page titles. The font methods divide the
 * text by its block attributes: code blocks take the code font, everything else the body, heading
 * or footnote font, so applyFontToContent and applyFontToCodeBlock cover separate parts. For
 * titles, getOutlineTitle styles a short window of the content, rendering markup to rich text
 * first so that headings can be found by attribute, and getCanonicalTitle reduces that outline for
 * the first line to plain text.
 */
#include "kit/render/ZQMarkupHelper.h"

#include "kit/foundation/Exs.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQStyles.h"
#include "kit/render/ZQRender.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/text/Attributes.h"

#include <QHash>
#include <algorithm>
#include <exception>

namespace {

// Characters after the front matter that the outline title is made from.
constexpr qsizetype TitleWindow = 250;
// Counted in UTF-16 units, as QString::size does, and applied after punctuation has been dropped.
constexpr qsizetype CanonicalTitleMax = 36;
const QString UntitledPage = QStringLiteral("Quorvel");

// For text that is blank throughout this is the whole length, which leaves the title window empty.
qsizetype leadingBlankLength(const QString& s)
{
    const plat::CharacterSet& blanks = plat::CharacterSet::whitespaceAndNewline();
    qsizetype n = 0;
    while (n < s.size() && blanks.contains(s.at(n)))
        ++n;
    return n;
}

bool hasValueAt(const plat::AttributedString& s, const QString& name, qsizetype index)
{
    return !s.attributeAtIndex(name, index).isNull();
}

// The runs of name that carry a value, in text order.
std::vector<plat::Range> valueRuns(const plat::AttributedString& s, const QString& name)
{
    std::vector<plat::Range> runs;
    s.enumerateAttribute(name, plat::Range(0, s.length()), 0, [&](const plat::Value& value, plat::Range range, bool*) {
        if (!value.isNull() && range.length > 0)
            runs.push_back(range);
    });
    return runs;
}

// The font of the first code block run of name that has one; notes whether
// there was a block at all.
std::optional<plat::FontPtr> firstBlockFont(const plat::AttributedString& s, const QString& name, bool* sawBlock)
{
    std::optional<plat::FontPtr> found;
    s.enumerateAttribute(name, plat::Range(0, s.length()), 0, [&](const plat::Value& value, plat::Range range, bool* stop) {
        if (value.isNull() || range.length == 0)
            return;
        *sawBlock = true;
        // A block run without a font does not end the search, so the result can come from a later
        // block, or be none although sawBlock is set.
        if (auto font = s.attributeAtIndex(plat::FontAttribute, range.location).toObject<plat::Font>()) {
            found = std::move(font);
            *stop = true;
        }
    });
    return found;
}

// The whole run around index in which name keeps its value, even where other attributes such as
// the font split it into several pieces.
plat::Range longestRunAt(const plat::AttributedString& s, const QString& name, qsizetype index)
{
    plat::Range range;
    s.attributeAtIndexLongestEffectiveRange(name, index, &range, plat::Range(0, s.length()));
    return range;
}

// Drops punctuation and the markup's sign characters, code point by code point.
QString withoutPunctuation(const QString& text)
{
    static const plat::CharacterSet signs = plat::CharacterSet::fromString(QStringLiteral("<>+^$~|"));
    const plat::CharacterSet& punctuation = plat::CharacterSet::punctuation();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is tested as one code point and kept or dropped whole; testing its
        // halves separately would not find the character in either set. Spaces survive unless a
        // set holds them, and "a+b" becomes "ab".
        const bool pair = i + 1 < text.size() && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : char32_t(text.at(i).unicode());
        const qsizetype width = pair ? 2 : 1;
        if (!punctuation.contains(c) && !signs.contains(c))
            out += text.mid(i, width);
        i += width;
    }
    return out;
}

} // namespace

std::shared_ptr<ZQMarkupHelper> ZQMarkupHelper::sharedMarkupHelper()
{
    static const std::shared_ptr<ZQMarkupHelper> shared = std::make_shared<ZQMarkupHelper>();
    return shared;
}

ZQMarkupHelper::ZQMarkupHelper()
    : m_settings(ZSSettings::sharedSettings()),
      m_textTheme(ZSTextTheme::sharedTheme()),
      m_highlighter(&ZQHighlighter::sharedHighlighter()),
      m_markupRender(std::make_unique<ZQRender>())
{
}

// Defined here, where ZQRender is a complete type; the header has just a forward declaration,
// which is not enough for the unique_ptr to delete it.
ZQMarkupHelper::~ZQMarkupHelper() = default;

// The first run that has a font and carries none of the skipped attributes decides for the whole
// text, and the walk stops there. Body text in another font further on does not change the answer.
bool ZQMarkupHelper::isUsingFont(const plat::Font& font, const plat::AttributedString& richContent) const
{
    static const QString* const skipped[] = {&ZQAttr::FilterHeading, &ZQAttr::MacroFootnote, &ZQAttr::IndentBlock,
                                             &ZQAttr::FilterCodeBlock};
    bool answer = true;
    richContent.enumerateAttribute(plat::FontAttribute, plat::Range(0, richContent.length()), 0,
                                   [&](const plat::Value& value, plat::Range range, bool* stop) {
                                       const auto runFont = value.toObject<plat::Font>();
                                       if (!runFont || range.length == 0)
                                           return;
                                       for (const QString* name : skipped) {
                                           if (hasValueAt(richContent, *name, range.location))
                                               return;
                                       }
                                       answer = runFont->isEqual(font);
                                       *stop = true;
                                   });
    return answer;
}

// Indented blocks are consulted when there is no fenced block at all. A fenced block without a
// font still counts as seen, so the result is then true without a look at the indented ones.
bool ZQMarkupHelper::isCodeBlockUsingFont(const plat::Font& font, const plat::AttributedString& richContent) const
{
    bool sawFenced = false;
    std::optional<plat::FontPtr> blockFont = firstBlockFont(richContent, ZQAttr::FilterCodeBlock, &sawFenced);
    if (!sawFenced) {
        bool sawIndented = false;
        blockFont = firstBlockFont(richContent, ZQAttr::IndentBlock, &sawIndented);
    }
    return !blockFont || (*blockFont)->isEqual(font);
}

void ZQMarkupHelper::applyFontToContent(plat::MutableAttributedString& richContent, ZQEditorType editorType) const
{
    std::vector<plat::Range> codeRanges = valueRuns(richContent, ZQAttr::FilterCodeBlock);
    for (const plat::Range run : valueRuns(richContent, ZQAttr::IndentBlock))
        codeRanges.push_back(run);
    // What remains after the code ranges are taken out; the loop below starts from these pieces,
    // so code blocks keep their font for applyFontToCodeBlock to deal with.
    const std::vector<plat::Range> bodyRanges =
        ZSUtils::rangeSubstrcts(plat::Range(0, richContent.length()), codeRanges);

    const plat::FontPtr bodyFont = m_settings->defaultFont(editorType);
    const std::array<double, 8> headingSizes = m_settings->headingFontSize(ZQEditorType::Rich);
    // Runs are read from this copy because addAttribute below changes the font runs of
    // richContent, which would shift the very runs being walked.
    const plat::AttributedString snapshot(richContent);
    for (const plat::Range body : bodyRanges) {
        snapshot.enumerateAttribute(plat::FontAttribute, body, 0, [&](const plat::Value& value, plat::Range run, bool*) {
            // Text without a font is not given one here, unless it lies in a heading or footnote
            // whose other runs have one.
            if (value.toObject<plat::Font>() == nullptr || run.length == 0)
                return;
            plat::FontPtr font = bodyFont;
            plat::Range target = run;
            if (editorType == ZQEditorType::Rich) {
                if (const auto heading = snapshot.attributeAtIndex(ZQAttr::FilterHeading, run.location)
                                             .toObject<ZQHeadingStyle>()) {
                    // Keeps the index inside the eight sizes: level 0 is treated as 1 and uses
                    // entry 0, level 9 as 8 and uses entry 7.
                    const qsizetype level = std::clamp<qsizetype>(qsizetype(heading->level()), 1, 8);
                    font = Exs::toSize(*bodyFont, headingSizes[size_t(level - 1)]);
                    // The font goes over the full heading, not just this font run. A heading split
                    // into several font runs is set once for each of them, with the same result.
                    // The heading test comes first, so a footnote reference inside a heading takes
                    // the heading's font.
                    target = longestRunAt(snapshot, ZQAttr::FilterHeading, run.location);
                } else if (hasValueAt(snapshot, ZQAttr::MacroFootnote, run.location)) {
                    font = m_settings->defaultSuperScribeFont(ZQEditorType::Rich);
                    target = longestRunAt(snapshot, ZQAttr::MacroFootnote, run.location);
                }
            }
            richContent.addAttribute(plat::FontAttribute, plat::Value(font), target);
        });
    }
}

void ZQMarkupHelper::applyFontToCodeBlock(plat::MutableAttributedString& richContent, ZQEditorType editorType) const
{
    // Only the stretches in another font are rewritten: a page mostly set in
    // the code font already is not rewritten block by block on every open.
    // One walk over the runs that may carry either block attribute finds the
    // code, stepping over the prose between; each stretch of code with a stale
    // run gets its runs rebuilt in one edit, and a dictionary met again gets
    // the same rewritten one.
    const plat::Value font(m_settings->defaultCodeBlockFont(editorType));
    // Keyed by the source's table, which the entry keeps alive so that no
    // other table can take its address.
    QHash<const void*, std::pair<plat::Attributes, plat::Attributes>> rewritten;
    // A contiguous piece of code, fenced and indented alike. The lengths in runs add up to
    // range.length, since both grow together, and setAttributeRuns is later given the two as one
    // edit.
    struct Stretch {
        plat::Range range;
        std::vector<plat::AttributeRun> runs;
        bool stale = false;
    };
    std::vector<Stretch> stale;
    Stretch current;
    // Ends the current stretch, keeping it when at least one run was in another font. The reset is
    // needed in either case, because the next run of code starts a new range when runs is empty.
    const auto close = [&] {
        if (current.stale)
            stale.push_back(std::move(current));
        current = Stretch();
    };
    richContent.enumerateRunsMayHolding({ZQAttr::FilterCodeBlock, ZQAttr::IndentBlock}, plat::Range(0, richContent.length()),
                                        [&](const plat::Attributes& attributes, plat::Range run, bool*) {
        // Runs stepped over hold no code: a gap ends the stretch.
        if (!current.runs.empty() && current.range.end() != run.location)
            close();
        // The walk may also deliver runs that hold neither attribute. They are prose and part two
        // stretches just as a gap does.
        if (attributes.value(ZQAttr::FilterCodeBlock).isNull() && attributes.value(ZQAttr::IndentBlock).isNull()) {
            close();
            return;
        }
        if (current.runs.empty())
            current.range = plat::Range(run.location, 0);
        current.range.length += run.length;
        // A run already in the code font is recorded unchanged, because a later run may make the
        // stretch stale and the rebuild then needs all of its runs: 10 characters in another font
        // followed by 5 in the right one give one edit of 15 with two runs.
        if (attributes.value(plat::FontAttribute) == font) {
            current.runs.push_back(plat::AttributeRun{run.length, attributes});
            return;
        }
        current.stale = true;
        auto known = rewritten.find(attributes.tableIdentity());
        if (known == rewritten.end()) {
            plat::Attributes changed(attributes);
            changed.set(plat::FontAttribute, font);
            known = rewritten.insert(attributes.tableIdentity(), {attributes, std::move(changed)});
        }
        current.runs.push_back(plat::AttributeRun{run.length, known->second});
    });
    // Code that reaches the end of the text has no run after it to close its stretch.
    close();
    // Only attributes change, so the stretches keep their places.
    for (const Stretch& stretch : stale)
        richContent.setAttributeRuns(stretch.range, stretch.runs);
}

std::optional<plat::MutableAttributedString>
ZQMarkupHelper::getOutlineTitle(const plat::AttributedString& content, ZQEditorType fromEditor, plat::Range dirtyRange)
{
    const QString& s = content.string();
    QString frontMatterTitle;
    // A length of 0 means there is no front matter; leading blanks are skipped instead, so that
    // they do not use up the window.
    qsizetype start = ZQRenderUtil::jekllyStylePageFrontMatterLength(s, &frontMatterTitle);
    if (start == 0)
        start = leadingBlankLength(s);
    // With start at 10 the window ends at 260: a change at 259 rebuilds the title, one at 260
    // cannot affect it and gives none.
    if (dirtyRange.location >= start + TitleWindow)
        return std::nullopt;
    const qsizetype windowLength = std::min(start + TitleWindow, s.size()) - start;

    QString text;
    plat::AttributedString headingSource;
    // Both branches leave text and headingSource starting at the same character, so heading ranges
    // found in one apply to the other. For rich text headingSource runs on beyond the window,
    // which is why the scan below is limited to textLength; for markup the text is the rendered
    // one, whose length may differ from the window's.
    if (fromEditor == ZQEditorType::Rich) {
        text = s.mid(start, windowLength);
        headingSource = content.attributedSubstring(plat::Range(start, s.size() - start));
    } else {
        headingSource = m_markupRender->renderMarkupToRich(plat::AttributedString(s.mid(start, windowLength)));
        text = headingSource.string();
    }

    plat::MutableAttributedString outline(plat::AttributedString(text, m_settings->outlineBodyAttribute()));
    const qsizetype textLength = text.size();
    qsizetype textStart = 0;
    // A title in the front matter takes precedence: it goes in front, and headings in the text
    // then stay in the body attributes. textStart moves past it, so a title of 4 characters puts
    // the text at 4.
    if (ZQShared::isNotBlank(frontMatterTitle)) {
        outline.insert(plat::AttributedString(frontMatterTitle, m_settings->outlineTitleAttribute()), 0);
        textStart = frontMatterTitle.size();
    } else {
        const plat::Attributes titleAttributes = m_settings->outlineTitleAttribute();
        const qsizetype scanned = std::min(textLength, headingSource.length());
        headingSource.enumerateAttribute(ZQAttr::FilterHeading, plat::Range(0, scanned), plat::EnumerationReverse,
                                         [&](const plat::Value& value, plat::Range range, bool*) {
                                             if (!value.isNull())
                                                 outline.setAttributes(titleAttributes, range);
                                         });
    }
    // Has to come before the title breaks go in, or it would turn those into spaces too. The range
    // leaves a front matter title as it is.
    ZQMutableAttributedString::replaceOccurrencesOfString(outline, QStringLiteral("\n"), QStringLiteral(" "),
                                                          plat::Range(textStart, textLength));

    // Only title text carries a font: each title run ends a line.
    const plat::AttributedString snapshot(outline);
    // Backwards and over a copy, because an insertion moves everything behind it: going from the
    // last title run to the first, the ends still to be used remain valid.
    snapshot.enumerateAttribute(plat::FontAttribute, plat::Range(0, snapshot.length()), plat::EnumerationReverse,
                                [&](const plat::Value& value, plat::Range range, bool*) {
                                    if (!value.isNull())
                                        outline.insert(plat::AttributedString(QStringLiteral("\n")), range.end());
                                });
    // Drops blanks at the start of the line after a title, so "Title\n  text" becomes
    // "Title\ntext".
    ZQMutableAttributedString::replaceOccurrencesOfString(outline, QStringLiteral("\n\\p{Space}+"), QStringLiteral("\n"),
                                                          plat::Range(0, outline.length()));
    return outline;
}

QString ZQMarkupHelper::getCanonicalTitle(const plat::AttributedString& content, ZQEditorType fromEditor)
{
    QString title;
    try {
        const QString& s = content.string();
        const qsizetype blank = leadingBlankLength(s);
        // The search starts after the leading blanks, so empty lines at the top do not count as
        // the first line. Without a line break the whole content is taken, and getOutlineTitle
        // skips the blanks itself.
        const qsizetype lineEnd = s.indexOf(u'\n', blank);
        const plat::AttributedString firstLine =
            lineEnd >= 0 ? content.attributedSubstring(plat::Range(blank, lineEnd - blank)) : content;
        const auto outline = getOutlineTitle(firstLine, fromEditor, plat::Range(0, firstLine.length()));
        if (outline && outline->length() > 0) {
            title = outline->string();
            // When the outline opens with title text, that run alone is the title, without the
            // line break after it or any body text. Otherwise the whole outline serves. Index 0
            // may be asked for because the outline is known not to be empty.
            if (hasValueAt(*outline, ZQAttr::OutlineTitle, 0)) {
                const plat::Range run = longestRunAt(*outline, ZQAttr::OutlineTitle, 0);
                title = title.mid(run.location, run.length);
            }
        }
        title = withoutPunctuation(title);
        if (title.size() > CanonicalTitleMax) {
            title.truncate(CanonicalTitleMax);
            // Goes back to a word boundary: with the last space at 30, a title of 50 characters
            // ends up with 30. Without a space it stays cut at 36, and a space at 0 is ignored
            // because cutting there would leave nothing.
            const qsizetype space = title.lastIndexOf(u' ');
            if (space > 0)
                title.truncate(space);
        }
    } catch (const std::exception&) {
        // The title as far as it got.
    }
    // Tested last, so a first line made up of punctuation, which has become empty by now, also
    // gets the fallback name.
    return ZQShared::isNotBlank(title) ? ZQShared::trim(title) : UntitledPage;
}
