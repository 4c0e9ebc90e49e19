// Links while the user edits: a typed bracketed text, the link command and
// cleaning style.

#include "kit/filters/ZQLinkFilter.h"

#include "kit/filters/ZQViewEditing.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/Regex.h"
#include "platform/text/TextView.h"

namespace {


// Makes, removes and strips links in text being edited. Typing enters through filterRichOnFly,
// which finds a bracketed text and has renderOnFly restyle it; the command enters through
// filterRangeOnFly, which in the rich editor tries removeRichLink first and makes a link only when
// there was none. A new rich link gets a fresh uuid that ties together its text attributes, the
// storage attached in the context and the panel, set up in that order. Changes to the view go
// through ZQViewEditing::replace, while handleMarkerFromRich edits a string handed to it.
const QString kLink = QStringLiteral("Link");

} // namespace

// position is the place just after the typed bracket, so that bracket stands at position - 1; a
// position of 0 or past the text's end is refused before anything is indexed.
bool ZQLinkFilter::filterRichOnFly(const QString& typed, qint64 position, plat::TextView& view,
                                   ZQRenderContext& context)
{
    const plat::TextStorage& storage = *view.textStorage();
    if ((typed != u"]" && typed != u"[") || position < 1 || position > storage.length())
        return false;
    static const auto closed = plat::Regex::create(QStringLiteral(R"((\[)(?:[^\[\]]*)(\])\z)"));
    static const auto opened = plat::Regex::create(QStringLiteral(R"(\A(\[)(?:[^\[\]]*)(\]))"));
    // Matches found in this escaped text are applied to the storage unchanged, so both must agree
    // character for character in their positions.
    const QString text = ZQAttributedString::escapeRawStringForParagraph(storage, position);

    // A run closed at the caret can only begin at the last "[" before it.
    plat::Range match = plat::Range::notFound();
    // With "see [ab]" and position 8 the last "[" is at 4, and the range (4, 4) matches whole. A
    // typed "[" finds itself here, a range of one character that cannot match, and falls through
    // to the other pattern.
    if (const qsizetype open = text.lastIndexOf(u'[', position - 1); open >= 0)
        match = closed->rangeOfFirstMatch(text, plat::Range(open, position - open));
    if (match.isNotFound())
        match = opened->rangeOfFirstMatch(text, plat::Range(position - 1, text.size() - (position - 1)));
    if (match.isNotFound())
        return false;

    const QString uuid = ZSUtils::uuid();
    // The panel works on the link as it now stands: the typed range, longer by
    // the brackets that went, would reach past the link (past the text's end
    // when typed last, where the panel would not open at all).
    const plat::Range link = renderOnFly(view, match, uuid);
    // The link ends at the bracket the user closed: what is typed next is text.
    if (link.end() == view.selectedRange().location)
        view.setTypingAttributes(ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich));
    const auto attached = context.createAttachedStroage(m_attributeName, uuid);
    view.openEditorBlockForMacro(m_attributeName, uuid, link, attached);
    return true;
}

// Works on a copy of the matched text and puts it back in one replacement. For "[ab]" at 4 the
// result is (4, 2) when brackets are hidden and (4, 4) when they are shown.
plat::Range ZQLinkFilter::renderOnFly(plat::TextView& view, plat::Range match, const QString& uuid)
{
    plat::MutableAttributedString copy(view.textStorage()->attributedSubstring(match));
    const QString& text = copy.string();
    if (!ZSSettings::sharedSettings()->renderLinkWithBracketInRich() && text.size() >= 2 && text.startsWith(u'[')
        && text.endsWith(u']')) {
        copy.deleteCharacters(plat::Range(copy.length() - 1, 1));
        copy.deleteCharacters(plat::Range(0, 1));
    }
    const ZQHighlighter& styles = ZQHighlighter::sharedHighlighter();
    styles.applyAttributes(styles.linkRich(uuid), copy, plat::Range(0, copy.length()));
    // The caret follows the link, whichever bracket was typed.
    ZQViewEditing::replace(view, match, copy, plat::Range(match.location + copy.length(), 0), kLink);
    return plat::Range(match.location, copy.length());
}

bool ZQLinkFilter::removeRichLink(plat::TextView& view, plat::Range range)
{
    const plat::TextStorage& storage = *view.textStorage();
    qsizetype index = range.location;
    // At the very end of the text there is no character to ask, so the last one is taken; in an
    // empty text the index stays 0 and the next check refuses it.
    if (index == storage.length() && index > 0)
        --index;
    if (index >= storage.length())
        return false;
    plat::Range run;
    if (storage.attributeAtIndexLongestEffectiveRange(ZQAttr::FilterLink, index, &run, plat::Range(0, storage.length()))
            .isNull())
        return false;
    // The run is rebuilt from its characters alone, so other styling inside the link goes too. Its
    // length does not change, which is why the old selection can be kept.
    const plat::AttributedString plain(storage.string().mid(run.location, run.length),
                                       ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich));
    ZQViewEditing::replace(view, run, plain, view.selectedRange(), QStringLiteral("Unlink"));
    return true;
}

bool ZQLinkFilter::filterRangeOnFly(plat::Range range, quint64, plat::TextView& view, ZQRenderContext& context)
{
    const plat::TextStorage& storage = *view.textStorage();
    plat::checkRange(range, storage.length(), "filterRangeOnFly");
    const ZQEditorType editorType = ZSUtils::getEditorType(view);
    if (editorType == ZQEditorType::Rich && removeRichLink(view, range))
        return true;
    const plat::Range valid = ZQViewEditing::takenRange(view, range, context.runningMarkupType());
    if (valid.isNotFound())
        return false;
    // Brackets within the selection would be mixed up with the link's own, so they are dropped
    // from its text.
    static const plat::CharacterSet brackets = plat::CharacterSet::fromString(QStringLiteral("[]"));
    const QString text =
        ZQShared::stringByReplacingCharacters(storage.string().mid(valid.location, valid.length), brackets, QString());

    if (editorType == ZQEditorType::Markup) {
        plat::Attributes plain = ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Markup);
        plat::Attributes marker = plain;
        marker.set(plat::ForegroundColorAttribute,
                   plat::Value(ZQHighlighter::sharedHighlighter().textTheme()->mkLinkColor()));
        plat::MutableAttributedString markup(QStringLiteral("[]()"), marker);
        // Index 1 lies between the brackets; the text keeps the plain typing style while the four
        // signs around it have the link colour.
        if (!text.isEmpty())
            markup.insert(plat::AttributedString(text, plain), 1);
        // Between the parentheses after a text, else between the empty brackets.
        const qsizetype caret = valid.location + text.size() + (text.isEmpty() ? 0 : 2) + 1;
        ZQViewEditing::replace(view, valid, markup, plat::Range(caret, 0), kLink);
        return true;
    }

    const QString uuid = ZSUtils::uuid();
    const QString shown =
        ZSSettings::sharedSettings()->renderLinkWithBracketInRich() ? QLatin1Char('[') + text + QLatin1Char(']') : text;
    const plat::AttributedString link(shown, ZQHighlighter::sharedHighlighter().linkRich(uuid));
    ZQViewEditing::replace(view, valid, link, plat::Range(valid.location, link.length()), kLink);
    const auto attached = context.createAttachedStroage(m_attributeName, uuid);
    view.openEditorBlockForMacro(m_attributeName, uuid, valid, attached);
    return true;
}

void ZQLinkFilter::handleMarkerFromRich(plat::MutableAttributedString& content)
{
    // The runs are gathered first, since deleting while the string is being enumerated would
    // change it under the walk.
    std::vector<plat::Range> runs;
    content.enumerateAttribute(m_attributeName, plat::Range(0, content.length()), plat::EnumerationReverse,
                               [&](const plat::Value& value, plat::Range run, bool*) {
        if (!value.isNull())
            runs.push_back(run);
    });
    // From the end, so the runs not yet visited keep their places.
    for (const plat::Range& run : runs) {
        qsizetype length = run.length;
        // The closing bracket goes first so that run.location still points at the opening one.
        // Either is removed without the other being there.
        if (content.string().at(run.end() - 1) == u']') {
            content.deleteCharacters(plat::Range(run.end() - 1, 1));
            --length;
        }
        // A run that was only "]" is now empty: the character at its location would belong to the
        // text after it, or lie past the end.
        if (length > 0 && content.string().at(run.location) == u'[')
            content.deleteCharacters(plat::Range(run.location, 1));
    }
}
