#pragma once
// The style factory: the text attributes of every markup construct, for the
// markup editor ("...Markdown": markers stay visible and are coloured)
// and for rich text ("...Rich": style objects, read-only marks, boxes and list
// tab stops). Colours are read from the
// theme at every call; every builder returns a new dictionary.

#include "kit/model/ZSSettings.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQStyles.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Attributes.h"
#include "platform/text/LargeArrayAllocator.h"
#include "platform/text/ParagraphStyle.h"

#include <array>
#include <vector>

class ZQLinkRef;

class ZQHighlighter {
public:
    // Inline node types of the block tree.
    enum InlineType : int { Strong = 22, Emphasis = 23, StrikeThrough = 24, CodeSpan = 25, Underline = 26, Tag = 27 };

    // Made on first use from the installed settings and the shared theme.
    static ZQHighlighter& sharedHighlighter();
    ZQHighlighter(ZSSettingsPtr settings, ZSTextThemePtr theme);

    // --- Markup editor ---------------------------------------------------------
    plat::Attributes listMarkdown(const ZQListStylePtr& listStyle) const;
    plat::Attributes quoteMarkdown() const;
    plat::Attributes dividerMarkdown() const;
    // A heading's style of its own, which draws its UUID when first asked for it.
    plat::Attributes headingMarkdown(quint64 level, quint64 headingType) const;
    plat::Attributes autolinkMarkdown() const;
    plat::Attributes linkMarkdown() const;
    plat::Attributes linkRefMarkdown() const;
    plat::Attributes linkRefLabelMarkdown() const;
    // State " " or empty: open; "-": ongoing; anything else: done.
    plat::Attributes taskMarkdown(const ZQListStylePtr& listStyle, const QString& taskState) const;
    plat::Attributes indentCodeblockMarkdown(const plat::Value& value) const;
    // The same shared by every block: a stand-in holds the place of the block's own ZQAttr::IndentBlock.
    plat::Attributes indentCodeblockMarkdownShared() const;
    // Part "S", "T", "B" or "E" of a fenced block.
    plat::Attributes codeblockMarkdown(const QString& part, const ZQPairedAttributePtr& pairedAttribute,
                                       const QString& key) const;
    plat::Attributes imageMarkdown(const QString& uuid) const;
    // While one lives on a thread (a styling pass), the images of one
    // storage styled one after another share one dictionary, and the link
    // and footnote marks one each (linkMarkdown, footnoteMarkdown). The last one
    // made is let go when the outermost ends: it lies in the memory of the
    // conversion that made it, which a dictionary kept for the thread's life
    // would hold on to.
    class ImagePaintScope {
    public:
        ImagePaintScope();
        ~ImagePaintScope();
        ImagePaintScope(const ImagePaintScope&) = delete;
        ImagePaintScope& operator=(const ImagePaintScope&) = delete;
    };
    plat::Attributes footnoteMarkdown() const;
    plat::Attributes baseBodyMarkdown(int nodeType) const;
    plat::Attributes baseMarkdown(int nodeType, const ZQPairedAttributePtr& pairedAttr) const;
    // The dictionary every paired marker of that kind shares, holding a
    // stand-in for the pair (a Paint's paired value takes its place).
    plat::Attributes pairedMarkerMarkdown(int nodeType) const;
    plat::Attributes htmlTagMarkdown() const;
    plat::Attributes entityMarkdown() const;
    plat::Attributes escapeMarkdown() const;

    // The colour of a heading's marker (its hashes or its underline).
    plat::ColorPtr headingMarkerColour() const;
    // Each reference's content takes the reference colour (footnote
    // definitions excepted), then its label the label colour.
    void highlightLinkRefMarkdown(plat::MutableAttributedString& text,
                                  const std::vector<std::shared_ptr<ZQLinkRef>>& linkRefs) const;

    // --- Rich text ---------------------------------------------------------------
    plat::Attributes listRich(const ZQListStylePtr& listStyle) const;
    plat::Attributes listIndentTabRich(const ZQListStylePtr& listStyle, bool forTask) const;
    plat::Attributes taskRich(const ZQListStylePtr& listStyle, const QString& taskState) const;
    plat::Attributes quoteRich() const;
    // Exactly colour, heading style, heading font and paragraph style.
    plat::Attributes headingRich(quint64 level, const QString& headingUuid, quint64 headingType) const;
    // The same for every heading of the level and type, a stand-in under the
    // heading style's name that each heading replaces with its own.
    plat::Attributes headingRichShared(quint64 level, quint64 headingType) const;
    plat::Attributes dividerRich() const;
    plat::Attributes autolinkRich() const;
    plat::Attributes linkRich(const QString& uuid) const;
    plat::Attributes linkRefRich() const;
    plat::Attributes imageRich(const QString& uuid, const QString& url, bool forTag) const;
    // The same linked to the image's own anchor, "#IMG" and its UUID.
    plat::Attributes imageRich(const QString& uuid, bool forTag) const;
    plat::Attributes footnodeRich(const QString& uuid, qint64 index) const;
    plat::Attributes indentCodeblockRich() const;
    plat::Attributes codeblockRich(const QString& part, const QString& key) const;
    plat::Attributes htmlTagRich() const;
    plat::Attributes entityRich(const QString& entity) const;
    plat::Attributes escapeRich() const;
    plat::Attributes baseRich(int nodeType) const;

    void removeIndentCodeblockRich(plat::MutableAttributedString& text, plat::Range range) const;
    void removeCodeblockRich(plat::MutableAttributedString& text, plat::Range range) const;

    // --- Merging and toggling ---------------------------------------------------
    // Merges a builder's dictionary into text: fonts are only adjusted (resized
    // for headings and code, bold and italic added, never removed), a heading
    // keeps its colour, every other attribute replaces the old one.
    // What painting a dictionary made of each run dictionary it met, for a
    // caller that paints the same few dictionaries over many stretches: runs
    // that were equal before stay equal after in one shared dictionary,
    // instead of each stretch building (and keeping) a copy of its own.
    class PaintMemo {
    public:
        const plat::Attributes* find(const plat::Attributes& paint, const plat::Attributes& run, bool inHeading) const;
        // Keeps made for paint over run; gives back the dictionary kept.
        const plat::Attributes& remember(const plat::Attributes& paint, const plat::Attributes& run, bool inHeading,
                                         const plat::Attributes& made);

    private:
        // The dictionaries are held, so that the tables compared by address
        // stay the ones they were.
        struct Entry {
            plat::Attributes paint;
            plat::Attributes run;
            bool inHeading;
            plat::Attributes made;
        };
        // A paragraph meets a handful of run dictionaries: a few entries,
        // kept in place, serve without allocating.
        std::array<Entry, 8> m_entries;
        std::size_t m_size = 0;
        std::size_t m_next = 0;
    };
    void applyAttributes(const plat::Attributes& attributes, plat::MutableAttributedString& content,
                         plat::Range range, PaintMemo* memo = nullptr) const;
    // The same, and the marker range coloured markerColour over what the
    // first left, in one write (a heading and its marker).
    void applyAttributes(const plat::Attributes& attributes, plat::MutableAttributedString& content,
                         plat::Range range, plat::Range marker, const plat::ColorPtr& markerColour) const;
    // What applyAttributes makes of one run of its range, where inHeading
    // tells whether the run at the range's start is a heading's.
    plat::Attributes mergedRun(const plat::Attributes& run, const plat::Attributes& attributes, bool inHeading) const;
    // Whether mergedRun(run, attributes, inHeading) is attributes itself, told
    // without making a copy: a caller can then share the paint's dictionary.
    static bool mergeMakesPaint(const plat::Attributes& run, const plat::Attributes& attributes, bool inHeading);
    struct Paint {
        plat::Attributes attributes;
        plat::Range range;
        // A marker's pair, written under ZQAttr::Paired in place of the
        // stand-in its dictionary holds: the markers of a kind then share one
        // dictionary until they are written, not a copy each.
        ZQPairedAttributePtr paired = nullptr;

        // The dictionary the paint writes: its own, with the pair in place.
        plat::Attributes written() const&;
        plat::Attributes written() &&;
    };
    // A paragraph's paints: a long one's run to megabytes, which the heap
    // maps afresh for every paragraph (see LargeArrayAllocator).
    using Paints = std::vector<Paint, plat::LargeArrayAllocator<Paint>>;
    // The same as applyAttributes for each paint in turn, but each position of
    // each attribute is written once, by the last paint that covers it: nested
    // spans of a paragraph would otherwise rewrite their whole bodies once per
    // level.
    void applyAttributesInOrder(const Paints& paints, plat::MutableAttributedString& content) const;
    // The typing attributes with that inline style switched on or off.
    plat::Attributes toggleTypingAttribute(int nodeType, const plat::Attributes& typingAttributes) const;
    // The colour the remaining styles call for (link, tag, footnote, bold, ...).
    void cascadeDownFontColor(plat::Attributes& attributes) const;
    // List tab stops: the marker stop (unless for a tab), the text stop and
    // twelve more one tab interval apart; the head indent at the text stop.
    void tabStopsForList(plat::ParagraphStyle& paragraphStyle, qint64 listLevel, double offset, bool forTab,
                         bool forTask) const;
    // The paragraph style of base with the list's tab stops; made once per base and shared.
    plat::ParagraphStylePtr listParagraphStyle(const plat::Attributes& base, const ZQListStylePtr& listStyle,
                                               bool forTab, bool forTask) const;
    bool tabStopsVerify(const plat::ParagraphStyle& paragraphStyle, qint64 listLevel, double offset, bool forTab,
                        bool forTask) const;

    const ZSSettingsPtr& settings() const { return m_settings; }
    const ZSTextThemePtr& textTheme() const { return m_textTheme; }
    double tabInterval() const { return m_tabInterval; }

private:
    plat::Attributes typing(ZQEditorType editorType) const { return m_settings->defaultTypingAttribute(editorType); }
    // headingRichShared made from the settings and the theme as they are.
    plat::Attributes madeHeadingRichShared(quint64 level, quint64 headingType) const;
    plat::Attributes codeTyping(ZQEditorType editorType) const
    {
        return m_settings->defaultCodeBlockTypingAttribute(editorType);
    }
    void addTagRich(plat::Attributes& attributes) const;
    void mergeInto(plat::Attributes& run, const plat::Attributes& attributes, const plat::FontPtr& font, bool resize,
                   bool inHeading) const;
    plat::ColorPtr bodyColour(int nodeType) const;
    plat::Attributes imageRichLinked(const QString& uuid, const plat::Value& link, bool forTag) const;
    plat::Attributes makeBodyMarkdown(int nodeType, const plat::Attributes& base, const plat::ColorPtr& tint) const;
    // A marker's shared dictionary of that kind, with a stand-in for a pair if paired.
    plat::Attributes markerMarkdown(int nodeType, bool paired) const;

    ZSSettingsPtr m_settings;
    ZSTextThemePtr m_textTheme;
    double m_tabInterval;
};
