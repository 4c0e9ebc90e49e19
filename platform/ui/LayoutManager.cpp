/*
 * Lays out the text of a TextView paragraph by paragraph with QTextLayout and answers questions of
 * geometry, hit testing and drawing from the result. Paragraph lengths and heights sit in two
 * Fenwick trees, which turn character and vertical positions into paragraph indexes in logarithmic
 * time. Layout is lazy: a paragraph has an estimated height until laidOutParagraph is asked for
 * it, and layoutParagraph then puts the measured height into the tree. Edits arrive through a
 * storage observer at processEditing, which splits the touched paragraphs again and drops their
 * layouts. Line ranges are storage positions, while line rectangles are relative to the top of
 * their paragraph.
 */
#include "platform/ui/LayoutManager.h"

#include "platform/graphics/Image.h"
#include "platform/text/Color.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/ui/Painter.h"
#include "platform/ui/Typesetter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

// Fenwick trees, 1-based, over paragraph lengths and heights.
template <typename T>
void fenwickBuild(std::vector<T>& tree, const std::vector<T>& values)
{
    // Builds in linear time: each node is complete when the loop reaches it and is then added once
    // to its parent, which lies its lowest set bit further on. The values 3, 5, 2 give the nodes
    // 3, 8, 2; slot 0 is unused.
    tree.assign(values.size() + 1, T());
    for (std::size_t i = 1; i <= values.size(); ++i) {
        tree[i] += values[i - 1];
        const std::size_t parent = i + (i & (~i + 1));
        if (parent < tree.size())
            tree[parent] += tree[i];
    }
}

// Adds delta to one value, given by its 0-based index, by updating the nodes whose sums include
// it. It takes a difference, not the new value, so callers subtract the old one first.
template <typename T>
void fenwickAdd(std::vector<T>& tree, std::size_t index, T delta)
{
    for (std::size_t i = index + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
}

// The sum of the first count values.
template <typename T>
T fenwickPrefix(const std::vector<T>& tree, std::size_t count)
{
    T sum = T();
    for (std::size_t i = count; i > 0; i -= i & (~i + 1))
        sum += tree[i];
    return sum;
}

// How many leading values sum to at most target.
template <typename T>
std::size_t fenwickCountUpTo(const std::vector<T>& tree, T target)
{
    // Walks down in powers of two, taking a node whenever it still fits in what is left of target.
    // This needs values that are not negative. With the values 3, 5, 2 a target of 7 gives 1 and a
    // target of 8 gives 2, so the result is the index of the value that covers the target
    // position.
    const std::size_t n = tree.size() - 1;
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        if (position + step <= n && tree[position + step] <= target) {
            position += step;
            target -= tree[position];
        }
    }
    return position;
}

bool isParagraphSeparator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

// Paragraph lengths (with separators) of text[from, to); atEnd adds the last,
// separator-less paragraph even when it is empty.
std::vector<qsizetype> splitParagraphs(const QString& text, qsizetype from, qsizetype to, bool atEnd)
{
    std::vector<qsizetype> lengths;
    qsizetype start = from;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = text.at(i);
        if (!isParagraphSeparator(c))
            continue;
        // A CR directly followed by an LF is one separator of two characters. "ab\r\nc" therefore
        // splits into the lengths 4 and 1.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        lengths.push_back(i + 1 - start);
        start = i + 1;
    }
    // With atEnd an empty text gives the single length 0 and "a\n" gives 2 and 0, so the caret has
    // a paragraph to stand in after a final separator.
    if (start < to || atEnd)
        lengths.push_back(to - start);
    return lengths;
}

// The number of separator characters at the end of a paragraph: 0 for one without a separator, 2
// for CR LF, otherwise 1. Layout leaves them out of the text it shapes.
qsizetype separatorLength(const QString& text, qsizetype start, qsizetype length)
{
    if (length == 0)
        return 0;
    const QChar last = text.at(start + length - 1);
    if (!isParagraphSeparator(last))
        return 0;
    return last == u'\n' && length >= 2 && text.at(start + length - 2) == u'\r' ? 2 : 1;
}

QFont fontOf(const Attributes& attributes, const QFont& fallback)
{
    const auto font = attributes.value(FontAttribute).toObject<Font>();
    return font ? font->toQFont() : fallback;
}

} // namespace

LayoutManager::LayoutManager()
{
    setDefaultFont(QGuiApplication::font());
}

LayoutManager::~LayoutManager()
{
    detach();
}

void LayoutManager::setTypesetter(std::shared_ptr<Typesetter> typesetter)
{
    // The typesetter holds a pointer back to its layout manager. The old one loses it before the
    // new one is attached, and all layouts go because their line breaks depended on the
    // typesetter.
    if (m_typesetter)
        m_typesetter->setLayoutManager(nullptr);
    m_typesetter = std::move(typesetter);
    if (m_typesetter)
        m_typesetter->setLayoutManager(this);
    invalidateAllLayouts();
}

void LayoutManager::setTextView(TextView* textView)
{
    detach();
    m_textView = textView;
    attach();
}

void LayoutManager::storageChanged()
{
    // detach works on the storage kept here, not on the view's current one, so the observer is
    // taken off the old storage even when the view already shows another.
    detach();
    attach();
}

void LayoutManager::attach()
{
    m_storage = m_textView ? m_textView->textStorage() : nullptr;
    if (m_storage) {
        m_observer = m_storage->addObserver([this](TextStorage& storage, TextStorage::Phase phase) {
            // The tree lengths are changed in this phase and no other, with the range and length
            // change that the storage reports for the whole edit.
            if (phase == TextStorage::Phase::DidProcessEditing)
                processEditing(storage.editedMask(), storage.editedRange(), storage.changeInLength());
        });
    }
    // Runs without a storage too and then makes one empty paragraph, so after attach the list has
    // at least one entry.
    rebuildParagraphs();
}

void LayoutManager::detach()
{
    // The observer captures this, so it has to be gone before the layout manager is destroyed or
    // looks at another storage.
    if (m_storage)
        m_storage->removeObserver(m_observer);
    m_storage.reset();
    m_observer = 0;
}

void LayoutManager::setContainerWidth(qreal width)
{
    // At least one unit of width keeps the estimates and the line widths positive, and it keeps
    // zero out of qFuzzyCompare, which does not work with it.
    width = std::max<qreal>(width, 1);
    if (qFuzzyCompare(width, m_containerWidth))
        return;
    m_containerWidth = width;
    invalidateAllLayouts();
}

void LayoutManager::setDefaultFont(const QFont& font)
{
    m_defaultFont = font;
    const QFontMetricsF metrics(font);
    // These two measures feed estimatedHeight. Paragraphs that already exist keep their height
    // until they are laid out again.
    m_defaultLineHeight = metrics.height();
    m_averageCharWidth = metrics.averageCharWidth();
    invalidateAllLayouts();
}

void LayoutManager::invalidateAllLayouts()
{
    for (Paragraph& paragraph : m_paragraphs)
        dropLayout(paragraph);
    // The height stands for everything down to the end. A quarter of the largest qreal leaves room
    // to add offsets to the rectangle without overflow.
    notifyChanged(QRectF(0, 0, m_containerWidth, std::numeric_limits<qreal>::max() / 4));
}

void LayoutManager::rebuildParagraphs()
{
    m_paragraphs.clear();
    // The layouts are destroyed together with the paragraphs, without going through dropLayout, so
    // the counter is reset by hand.
    m_cachedLayouts = 0;
    const QString text = m_storage ? m_storage->string() : QString();
    for (qsizetype length : splitParagraphs(text, 0, text.size(), true)) {
        Paragraph paragraph;
        paragraph.length = length;
        paragraph.height = estimatedHeight(length);
        m_paragraphs.push_back(std::move(paragraph));
    }
    rebuildTrees();
}

// Needed whenever paragraphs are added or removed, because that shifts the indexes the trees are
// built on. A change of one length or height goes through fenwickAdd instead.
void LayoutManager::rebuildTrees()
{
    std::vector<qsizetype> lengths;
    std::vector<qreal> heights;
    lengths.reserve(m_paragraphs.size());
    heights.reserve(m_paragraphs.size());
    for (const Paragraph& paragraph : m_paragraphs) {
        lengths.push_back(paragraph.length);
        heights.push_back(paragraph.height);
    }
    fenwickBuild(m_lengthTree, lengths);
    fenwickBuild(m_heightTree, heights);
}

qreal LayoutManager::estimatedHeight(qsizetype length) const
{
    // Characters per line at the average width: 600 units at 7 per character give 85, so 200
    // characters are estimated at 3 lines. An empty paragraph counts as one line.
    const qreal perLine = std::max<qreal>(1, std::floor(m_containerWidth / std::max<qreal>(m_averageCharWidth, 1)));
    return m_defaultLineHeight * std::max<qreal>(1, std::ceil(qreal(length) / perLine));
}

void LayoutManager::setHeight(qsizetype paragraph, qreal height)
{
    Paragraph& p = m_paragraphs[std::size_t(paragraph)];
    if (height == p.height)
        return;
    // The tree and p.height must agree, so the difference is added before the old height is
    // overwritten. The callback runs after both are updated, and layoutParagraph can trigger it in
    // the middle of a query.
    fenwickAdd(m_heightTree, std::size_t(paragraph), height - p.height);
    p.height = height;
    if (m_heightsChanged)
        m_heightsChanged();
}

void LayoutManager::dropLayout(Paragraph& paragraph)
{
    // m_cachedLayouts counts the paragraphs that hold a layout, and trimming depends on it.
    // Layouts are therefore to be released through here; dropping a paragraph without one changes
    // nothing.
    if (paragraph.laid)
        --m_cachedLayouts;
    paragraph.laid.reset(); // the height stays as the estimate
}

void LayoutManager::notifyChanged(const QRectF& dirty)
{
    if (m_changed)
        m_changed(dirty);
}

// Only the paragraphs the edited range touches are split again and lose their
// layouts; the others keep theirs and move with the Fenwick sums.
void LayoutManager::processEditing(unsigned mask, Range editedRange, qsizetype changeInLength)
{
    if (!m_storage || editedRange.isNotFound())
        return;
    const QString& text = m_storage->string();
    if (mask & EditedCharacters) {
        // The trees still describe the text before the edit, so the end is taken back to old
        // positions before it is looked up. The start is the same in both texts.
        const qsizetype oldEnd = editedRange.end() - changeInLength;
        qsizetype first = paragraphIndexForCharacter(editedRange.location);
        const qsizetype last = paragraphIndexForCharacter(oldEnd);
        // A lone CR before the edit may now pair with an LF the edit brought.
        if (first > 0 && editedRange.location == paragraphStart(first)) {
            const qsizetype before = paragraphStart(first) - 1;
            if (before >= 0 && before < text.size() && text.at(before) == u'\r')
                --first;
        }
        const qsizetype from = paragraphStart(first);
        const bool atEnd = last == paragraphCount() - 1;
        // The end of the touched paragraphs in the new text. With the lengths 4, 6, 5 and a
        // newline inserted at position 5, paragraph 1 is split again from 4 to 11 and gives 2 and
        // 5, so the lengths become 4, 2, 5, 5.
        const qsizetype to = atEnd ? text.size() : paragraphStart(last) + m_paragraphs[std::size_t(last)].length + changeInLength;
        const std::vector<qsizetype> lengths = splitParagraphs(text, from, to, atEnd);
        const qreal top = paragraphTop(first);
        // Done before paragraphs are erased or overwritten below, which would destroy layouts
        // without counting them down.
        for (qsizetype i = first; i <= last; ++i)
            dropLayout(m_paragraphs[std::size_t(i)]);
        const qsizetype count = qsizetype(lengths.size());
        // Typing inside a paragraph leaves the number of paragraphs alone, so a few tree updates
        // replace a full rebuild. The old heights stay in place until the next layout.
        if (count == last - first + 1) {
            for (qsizetype i = 0; i < count; ++i) {
                Paragraph& paragraph = m_paragraphs[std::size_t(first + i)];
                // The difference needs the old length, so the tree is updated before the
                // paragraph.
                fenwickAdd(m_lengthTree, std::size_t(first + i), lengths[std::size_t(i)] - paragraph.length);
                paragraph.length = lengths[std::size_t(i)];
            }
        } else {
            // The paragraphs are made in place: a page opened into an empty
            // storage is tens of thousands of them, built once, not built and
            // then moved.
            const auto at = m_paragraphs.begin() + first;
            const qsizetype removed = last - first + 1;
            if (count < removed) {
                m_paragraphs.erase(at + count, at + removed);
            } else {
                // Room is made at the end and the untouched tail moves back, last element first
                // because source and target overlap. Moving the paragraphs keeps their layouts.
                // The iterator at is not used after the resize, which can invalidate it.
                const std::size_t oldSize = m_paragraphs.size();
                m_paragraphs.resize(oldSize + std::size_t(count - removed));
                std::move_backward(m_paragraphs.begin() + last + 1, m_paragraphs.begin() + qsizetype(oldSize),
                                   m_paragraphs.end());
            }
            for (qsizetype i = 0; i < count; ++i) {
                Paragraph& paragraph = m_paragraphs[std::size_t(first + i)];
                // The slot may hold an old or a moved-from paragraph, so it is reset before it
                // gets its new length and an estimated height.
                paragraph = Paragraph();
                paragraph.length = lengths[std::size_t(i)];
                paragraph.height = estimatedHeight(lengths[std::size_t(i)]);
            }
            rebuildTrees();
        }
        notifyChanged(QRectF(0, top, m_containerWidth, std::numeric_limits<qreal>::max() / 4));
        return;
    }
    // Attributes only: the same paragraphs, new fonts and colours.
    const qsizetype first = paragraphIndexForCharacter(editedRange.location);
    // The last character of the range decides, so a range that ends where a paragraph begins does
    // not touch that paragraph. The maximum makes an empty range still name one.
    const qsizetype last = paragraphIndexForCharacter(std::max(editedRange.location, editedRange.end() - 1));
    for (qsizetype i = first; i <= last; ++i)
        dropLayout(m_paragraphs[std::size_t(i)]);
    notifyChanged(QRectF(0, paragraphTop(first), m_containerWidth, std::numeric_limits<qreal>::max() / 4));
}

qsizetype LayoutManager::paragraphIndexForCharacter(qsizetype index) const
{
    if (m_paragraphs.empty())
        return 0;
    // With the lengths 4 and 1, positions 0 to 3 give paragraph 0 and position 4 gives paragraph
    // 1. Position 5, the end of the text, counts past the last paragraph and is brought back to
    // it; negative positions count as 0.
    const auto found = qsizetype(fenwickCountUpTo(m_lengthTree, std::max<qsizetype>(index, 0)));
    return std::min(found, paragraphCount() - 1);
}

qsizetype LayoutManager::paragraphStart(qsizetype paragraph) const
{
    return fenwickPrefix(m_lengthTree, std::size_t(paragraph));
}

qreal LayoutManager::paragraphTop(qsizetype paragraph) const
{
    return fenwickPrefix(m_heightTree, std::size_t(paragraph));
}

qsizetype LayoutManager::paragraphIndexForY(qreal y) const
{
    if (m_paragraphs.empty())
        return 0;
    // Uses the heights known so far, some of them estimates, so the answer can change after a
    // layout. A y on the border of two paragraphs belongs to the lower one, and a y below the text
    // to the last.
    const auto found = qsizetype(fenwickCountUpTo(m_heightTree, std::max<qreal>(y, 0)));
    return std::min(found, paragraphCount() - 1);
}

// The way to reach a paragraph's layout with line ranges that are up to date. The reference and
// the layout behind it hold until the paragraphs change or the layout is dropped.
LayoutManager::Paragraph& LayoutManager::laidOutParagraph(qsizetype paragraph)
{
    Paragraph& laidOut = m_paragraphs[std::size_t(paragraph)];
    if (!laidOut.laid) {
        layoutParagraph(paragraph);
        return laidOut;
    }
    // An edit before a kept layout moves its lines without laying it out again.
    ParagraphLayout& laid = *laidOut.laid;
    const qsizetype start = paragraphStart(paragraph);
    // The line ranges are storage positions: a layout made at 40 gets 3 added to each range once
    // its paragraph starts at 43. The rectangles and the QTextLayout are relative to the paragraph
    // and need no change.
    if (start != laid.laidOutAt) {
        for (Line& line : laid.lines)
            line.range.location += start - laid.laidOutAt;
        laid.laidOutAt = start;
    }
    return laidOut;
}

// Builds the layout of one paragraph in stages: a copy of the text with its formats, attachments
// made into wide spaces, the paragraph style, the preedit, and then the lines one by one. The
// result is stored with its measured height, which can move the tops of the paragraphs below but
// not its own.
void LayoutManager::layoutParagraph(qsizetype index)
{
    Paragraph& paragraph = m_paragraphs[std::size_t(index)];
    // Counts an existing layout down first, so that the increment below leaves the counter right
    // when a paragraph is laid out again.
    dropLayout(paragraph);
    ++m_layoutsMade;
    ++m_cachedLayouts;
    const qsizetype start = paragraphStart(index);
    auto laid = std::make_unique<ParagraphLayout>();
    laid->laidOutAt = start;
    const QString& storageText = m_storage ? m_storage->string() : QString();
    laid->separatorLength = separatorLength(storageText, start, paragraph.length);
    const qsizetype textLength = paragraph.length - laid->separatorLength;
    QString text = storageText.mid(start, textLength);

    // Attributes of the paragraph (of the caret's typing attributes when empty).
    const Attributes first = start < (m_storage ? m_storage->length() : 0)
                                 ? m_storage->attributesAtIndex(start)
                                 : (m_textView ? m_textView->typingAttributes() : Attributes());
    // The style at the paragraph's first character governs the whole paragraph. It may be null,
    // and then indents and spacing are zero.
    const auto style = first.value(ParagraphStyleAttribute).toObject<ParagraphStyle>();

    QList<QTextLayout::FormatRange> formats;
    if (textLength > 0) {
        m_storage->enumerateAttributes(Range(start, textLength), 0,
                                       [&](const Attributes& attributes, Range range, bool*) {
            QTextLayout::FormatRange format;
            format.start = int(range.location - start);
            format.length = int(range.length);
            format.format.setFont(fontOf(attributes, m_defaultFont), QTextCharFormat::FontPropertiesAll);
            const Value kern = attributes.value(KernAttribute);
            if (kern.isNumber())
                format.format.setFontLetterSpacing(kern.toDouble()); // absolute set below
            // A kern is an absolute distance, while letter spacing in a Qt format counts as a
            // percentage unless the type is set.
            if (kern.isNumber())
                format.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            if (attributes.value(UnderlineAttribute).toInteger() != 0)
                format.format.setFontUnderline(true);
            if (attributes.value(StrikethroughAttribute).toInteger() != 0)
                format.format.setFontStrikeOut(true);
            formats.append(format);
        });
    }
    // Attachments: a no-break space as wide as the image in the layout's copy,
    // so positions stay one to one.
    for (qsizetype i = text.indexOf(QChar(ObjectReplacementCharacter)); i >= 0;
         i = text.indexOf(QChar(ObjectReplacementCharacter), i + 1)) {
        const QImage image = imageForAttachment(m_storage->attributeAtIndex(AttachmentAttribute, start + i), start + i);
        // An attachment without an image keeps its replacement character and gets no entry in the
        // list, so nothing is drawn for it later.
        if (image.isNull())
            continue;
        text[i] = QChar(0x00A0);
        // Image sizes are device pixels: 200 pixels at a ratio of 2 take 100 units.
        const qreal width = image.width() / image.devicePixelRatio();
        const QFont font = fontOf(m_storage->attributesAtIndex(start + i), m_defaultFont);
        QTextLayout::FormatRange format;
        format.start = int(i);
        format.length = 1;
        format.format.setFont(font, QTextCharFormat::FontPropertiesAll);
        format.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        // Letter spacing is added to the advance of the space. For an image 100 units wide and a
        // space of 4 it is 96, so the one character takes exactly the width of the image.
        format.format.setFontLetterSpacing(width - QFontMetricsF(font).horizontalAdvance(QChar(0x00A0)));
        formats.append(format);
        laid->attachments.emplace_back(i, image);
    }

    // An empty paragraph has no format ranges, so its font comes from the typing attributes; that
    // gives its line the height of the text about to be typed.
    auto layout = std::make_unique<QTextLayout>(text, textLength > 0 ? m_defaultFont : fontOf(first, m_defaultFont));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (style) {
        switch (style->alignment()) {
        case TextAlignment::Center: option.setAlignment(Qt::AlignHCenter); break;
        case TextAlignment::Right: option.setAlignment(Qt::AlignRight); break;
        case TextAlignment::Justified: option.setAlignment(Qt::AlignJustify); break;
        default: option.setAlignment(Qt::AlignLeft); break;
        }
        if (style->defaultTabInterval() > 0)
            option.setTabStopDistance(style->defaultTabInterval());
        QList<QTextOption::Tab> tabs;
        for (const auto& tab : style->tabStops())
            tabs.append(QTextOption::Tab(tab->location(), tab->alignment() == TextAlignment::Right ? QTextOption::RightTab
                                                          : tab->alignment() == TextAlignment::Center ? QTextOption::CenterTab
                                                                                                      : QTextOption::LeftTab));
        option.setTabs(tabs);
    }
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // Both ends are included, so a preedit can stand in an empty paragraph or right before the
    // separator. A position after the separator belongs to the next paragraph.
    if (!m_preeditText.isEmpty() && m_preeditAt >= start && m_preeditAt <= start + textLength) {
        laid->preeditAt = m_preeditAt - start;
        laid->preeditLength = m_preeditText.size();
        layout->setPreeditArea(int(laid->preeditAt), m_preeditText);
        // The formats count positions in the text with the preedit.
        for (QTextLayout::FormatRange& format : formats) {
            // The end has to be worked out before format.start is replaced, because it depends on
            // the old start.
            const int end = laid->toLayout(format.start + format.length);
            format.start = laid->toLayoutStart(format.start);
            format.length = std::max(0, end - format.start);
        }
    } else {
        laid->preeditAt = -1;
        laid->preeditLength = 0;
    }
    layout->setFormats(formats);

    const qreal headIndent = style ? style->headIndent() : 0;
    const qreal firstIndent = style ? style->firstLineHeadIndent() : 0;
    const qreal tailIndent = style ? style->tailIndent() : 0;
    // A positive tail indent is measured from the left edge, otherwise it is an offset from the
    // right one: in a width of 600, 400 puts the limit at 400 and -20 puts it at 580.
    const qreal right = tailIndent > 0 ? tailIndent : m_containerWidth + tailIndent;
    const int layoutLength = int(text.size() + laid->preeditLength);
    QString breakText; // the layout's text with the preedit, for break candidates
    // The first paragraph of the text gets no spacing above it.
    qreal y = style && index > 0 ? style->paragraphSpacingBefore() : 0;

    layout->beginLayout();
    for (;;) {
        // Qt makes one line even for an empty text, so a finished layout has a line for the
        // callers that index into it.
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        const qreal indent = line.lineNumber() == 0 ? firstIndent : headIndent;
        line.setLineWidth(std::max<qreal>(right - indent, 1));
        const int lineStart = line.textStart();
        const int natural = lineStart + line.textLength();
        // Qt has already chosen a break at natural. The typesetter is asked about it in storage
        // positions, and not for the line that reaches the end of the text, where nothing is
        // broken.
        if (m_typesetter && natural < layoutLength && line.textLength() > 0
            && !m_typesetter->shouldBreakLineByWordBeforeCharacterAtIndex(start + laid->fromLayout(natural))) {
            // The break falls inside a run that must stay whole: break at the
            // last allowed candidate before it, if the line has one.
            if (breakText.isNull())
                breakText = layout->text().insert(int(std::max<qsizetype>(laid->preeditAt, 0)),
                                                  laid->preeditAt >= 0 ? m_preeditText : QString());
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, breakText);
            finder.setPosition(natural);
            // Stops before the start of the line, because a line without characters would make no
            // progress. If no candidate is allowed, the break Qt chose stays.
            for (qsizetype candidate = finder.toPreviousBoundary(); candidate > lineStart;
                 candidate = finder.toPreviousBoundary()) {
                if (m_typesetter->shouldBreakLineByWordBeforeCharacterAtIndex(start + laid->fromLayout(int(candidate)))) {
                    // Shortens the line, and the next createLine goes on from there. A line
                    // starting at 20 with an allowed candidate at 27 gets 7 columns.
                    line.setNumColumns(int(candidate) - lineStart);
                    break;
                }
            }
        }
        // Read again because the line may have been shortened above.
        const int lineEnd = line.textStart() + line.textLength();
        qreal ascent = line.ascent();
        qreal height = line.height();
        for (const auto& [at, image] : laid->attachments) {
            const int position = laid->toLayoutStart(at);
            if (position >= lineStart && position < lineEnd) {
                const qreal imageHeight = image.height() / image.devicePixelRatio();
                // Images stand on the baseline, so a tall one raises the ascent and leaves the
                // descent alone. With an ascent of 12, a height of 16 and an image of 50, the
                // height becomes 54 and the ascent 50.
                if (imageHeight > ascent) {
                    height += imageHeight - ascent;
                    ascent = imageHeight;
                }
            }
        }
        if (style) {
            // The spacing is added before the multiple applies: a height of 16 with a spacing of 2
            // and a multiple of 1.5 gives 27.
            height += style->lineSpacing();
            if (style->lineHeightMultiple() > 0)
                height *= style->lineHeightMultiple();
        }
        const qsizetype from = laid->fromLayout(lineStart);
        qsizetype to = laid->fromLayout(lineEnd);
        // Without this the separator would belong to no line, since the layout's text does not
        // contain it. For "ab\n" the single line covers 0 to 3.
        if (lineEnd >= layoutLength)
            to = paragraph.length; // the last line holds the separator
        QRectF lineRect(0, y, m_containerWidth, height);
        QRectF usedRect(indent, y, line.naturalTextWidth(), height);
        qreal baseline = ascent;
        // The line's position, the stored rectangles and the next y are all taken after this call,
        // so a line that the typesetter makes taller pushes down the ones that follow.
        if (m_typesetter)
            m_typesetter->willSetLineFragmentRect(lineRect, Range(start + from, to - from), usedRect, baseline);
        // Qt places a line by its top, with the text's baseline line.ascent() below it. With a
        // baseline of 50 and an ascent of 12 the line starts 38 below the top of its rectangle,
        // which leaves the room above for an image.
        line.setPosition(QPointF(indent, lineRect.top() + baseline - line.ascent()));
        laid->lines.push_back(Line{Range(start + from, to - from), lineRect, usedRect, baseline,
                                       line.lineNumber(), indent});
        y = lineRect.bottom();
    }
    layout->endLayout();
    if (style)
        y += style->paragraphSpacing();
    laid->layout = std::move(layout);
    paragraph.laid = std::move(laid);
    // Comes last because it can call the heights callback, which then finds the paragraph with its
    // layout in place.
    setHeight(index, y);
}

void LayoutManager::ensureLayoutForGlyphRange(Range glyphRange)
{
    if (m_paragraphs.empty())
        return;
    const qsizetype first = paragraphIndexForCharacter(glyphRange.location);
    const qsizetype last = paragraphIndexForCharacter(std::max(glyphRange.location, glyphRange.end() - 1));
    for (qsizetype i = first; i <= last; ++i)
        laidOutParagraph(i);
}

void LayoutManager::ensureLayoutForBoundingRect(const QRectF& rect)
{
    if (m_paragraphs.empty())
        return;
    const qsizetype first = paragraphIndexForY(rect.top());
    qsizetype last = first;
    // The top is asked for again in each round, because laying out one paragraph replaces its
    // estimate and moves the ones after it.
    for (qsizetype i = first; i < paragraphCount() && paragraphTop(i) <= rect.bottom(); ++i) {
        laidOutParagraph(i);
        last = i;
    }
    // Trimming waits until the whole rectangle is laid out, and a limit of 0 turns it off. It may
    // drop layouts outside the rectangle, so references to layouts should not be kept across this
    // call.
    if (m_cacheLimit > 0 && m_cachedLayouts > m_cacheLimit)
        trimCache(first, last);
}

// Keeps the layouts of [firstKept, lastKept] and of the paragraphs closest to
// them, up to half the limit.
void LayoutManager::trimCache(qsizetype firstKept, qsizetype lastKept)
{
    // With a limit of 100 and the paragraphs 10 to 19 kept, 40 places are left and 20 go to each
    // side, so 0 to 39 survive. If the kept ones alone exceed half the limit, the spare is 0.
    // Heights stay, so nothing moves.
    const qsizetype spare = std::max<qsizetype>(0, m_cacheLimit / 2 - (lastKept - firstKept + 1)) / 2;
    const qsizetype from = firstKept - spare;
    const qsizetype to = lastKept + spare;
    for (qsizetype i = 0; i < paragraphCount(); ++i) {
        if (i >= from && i <= to)
            continue;
        Paragraph& paragraph = m_paragraphs[std::size_t(i)];
        if (paragraph.laid)
            dropLayout(paragraph);
    }
}

Range LayoutManager::glyphRangeForBoundingRect(const QRectF& rect)
{
    if (m_paragraphs.empty())
        return Range();
    // Has to come before the lookups below, which would otherwise go by estimated heights. The
    // result covers whole paragraphs and so may reach beyond the rectangle.
    ensureLayoutForBoundingRect(rect);
    const qsizetype first = paragraphIndexForY(rect.top());
    const qsizetype last = paragraphIndexForY(rect.bottom());
    const qsizetype start = paragraphStart(first);
    return Range(start, paragraphStart(last) + m_paragraphs[std::size_t(last)].length - start);
}

qsizetype LayoutManager::numberOfGlyphs() const
{
    return m_storage ? m_storage->length() : 0;
}

Range LayoutManager::glyphRangeForCharacterRange(Range characterRange, Range* actualCharacterRange) const
{
    if (actualCharacterRange)
        *actualCharacterRange = characterRange;
    // Glyph and character positions are the same here. Layout keeps them one to one by giving an
    // attachment a single character and by holding the preedit outside the storage positions.
    return characterRange;
}

Range LayoutManager::characterRangeForGlyphRange(Range glyphRange, Range* actualGlyphRange) const
{
    if (actualGlyphRange)
        *actualGlyphRange = glyphRange;
    return glyphRange;
}

std::size_t LayoutManager::lineIndexForCharacter(const Paragraph& paragraph, qsizetype, qsizetype index,
                                                 SelectionAffinity affinity) const
{
    const auto& lines = paragraph.laid->lines;
    // The first line ending after index (or at it, upstream).
    auto it = std::partition_point(lines.begin(), lines.end(), [&](const Line& line) {
        return affinity == SelectionAffinity::Upstream ? line.range.end() < index : line.range.end() <= index;
    });
    if (affinity == SelectionAffinity::Upstream && it != lines.end() && it->range.location == index
        && it != lines.begin())
        --it;
    // An index at the very end of the text lies in no line's range downstream and is given to the
    // last line.
    if (it == lines.end())
        return lines.empty() ? 0 : lines.size() - 1;
    return std::size_t(it - lines.begin());
}

void LayoutManager::enumerateLineFragmentsForGlyphRange(
    Range glyphRange, const std::function<void(QRectF, QRectF, Range, bool&)>& block)
{
    if (m_paragraphs.empty())
        return;
    const qsizetype first = paragraphIndexForCharacter(glyphRange.location);
    const qsizetype last = paragraphIndexForCharacter(std::max(glyphRange.location, glyphRange.end() - 1));
    bool stop = false;
    for (qsizetype p = first; p <= last && !stop; ++p) {
        const Paragraph& paragraph = laidOutParagraph(p);
        const ParagraphLayout& laid = *paragraph.laid;
        const qreal top = paragraphTop(p);
        for (const Line& line : laid.lines) {
            // An empty range meets the line that contains its position, or the last line of the
            // paragraph if it stands right at the end; otherwise a caret at the end of the text
            // would find no line.
            const bool meets = glyphRange.isEmpty() ? line.range.contains(glyphRange.location)
                                                          || (line.range.end() == glyphRange.location && &line == &laid.lines.back())
                                                    : intersection(line.range, glyphRange).length > 0;
            if (!meets)
                continue;
            // The block runs while references into the paragraph's layout are held, so it must not
            // edit the storage or drop layouts.
            block(line.rect.translated(0, top), line.usedRect.translated(0, top), line.range, stop);
            if (stop)
                break;
        }
    }
}

QRectF LayoutManager::lineFragmentRectForGlyphAtIndex(qsizetype glyphIndex, Range* effectiveGlyphRange)
{
    return lineFragmentForGlyph(glyphIndex, effectiveGlyphRange, &Line::rect);
}

QRectF LayoutManager::lineFragmentUsedRectForGlyphAtIndex(qsizetype glyphIndex, Range* effectiveGlyphRange)
{
    return lineFragmentForGlyph(glyphIndex, effectiveGlyphRange, &Line::usedRect);
}

// Shared by the two methods above, which differ only in the rectangle they pick through the member
// pointer. The rectangle is moved from the paragraph's coordinates to the container's.
QRectF LayoutManager::lineFragmentForGlyph(qsizetype glyphIndex, Range* effectiveGlyphRange, QRectF Line::*rect)
{
    if (m_paragraphs.empty())
        return QRectF();
    const qsizetype p = paragraphIndexForCharacter(glyphIndex);
    const Paragraph& paragraph = laidOutParagraph(p);
    const Line& line = paragraph.laid->lines[lineIndexForCharacter(paragraph, 0, glyphIndex, SelectionAffinity::Downstream)];
    if (effectiveGlyphRange)
        *effectiveGlyphRange = line.range;
    return (line.*rect).translated(0, paragraphTop(p));
}

QList<QRectF> LayoutManager::rectArrayForCharacterRange(Range characterRange)
{
    QList<QRectF> rects;
    if (m_paragraphs.empty())
        return rects;
    const qsizetype first = paragraphIndexForCharacter(characterRange.location);
    const qsizetype last = paragraphIndexForCharacter(std::max(characterRange.location, characterRange.end() - 1));
    for (qsizetype p = first; p <= last; ++p) {
        const Paragraph& paragraph = laidOutParagraph(p);
        const ParagraphLayout& laid = *paragraph.laid;
        const qsizetype start = paragraphStart(p);
        const qreal top = paragraphTop(p);
        const qsizetype textEnd = start + paragraph.length - laid.separatorLength;
        for (const Line& line : laid.lines) {
            const Range piece = intersection(line.range, characterRange);
            if (piece.length == 0)
                continue;
            const QTextLine qtLine = laid.layout->lineAt(line.qtLine);
            const qreal x0 = qtLine.cursorToX(laid.toLayoutStart(piece.location - start));
            // A range that goes on past this line, or takes in the separator, is filled to the
            // right edge. In "ab\ncd" the range 0 to 3 reaches the edge on the first line, while 0
            // to 2 ends after the b.
            const bool toEdge = characterRange.end() > std::min(line.range.end(), textEnd);
            const qreal x1 = toEdge ? line.rect.right()
                                    : qtLine.cursorToX(laid.toLayout(piece.end() - start));
            // In right-to-left text the end can lie to the left of the start, hence the minimum
            // and the absolute width.
            rects.append(QRectF(std::min(x0, x1), top + line.rect.top(), std::abs(x1 - x0), line.rect.height()));
        }
    }
    return rects;
}

QRectF LayoutManager::boundingRectForGlyphRange(Range glyphRange)
{
    QRectF bounds;
    for (const QRectF& rect : rectArrayForCharacterRange(glyphRange))
        bounds = bounds.isNull() ? rect : bounds.united(rect);
    // An empty range gives no rectangles, so the caret's rectangle at its start is used.
    if (bounds.isNull() && !m_paragraphs.empty())
        bounds = insertionRectForCharacterIndex(glyphRange.location);
    return bounds;
}

LayoutManager::LineHit LayoutManager::lineAtPoint(QPointF point, QTextLine::CursorPosition position)
{
    const qsizetype p = paragraphIndexForY(point.y());
    const Paragraph& paragraph = laidOutParagraph(p);
    const ParagraphLayout& laid = *paragraph.laid;
    const qreal y = point.y() - paragraphTop(p);
    auto it = std::partition_point(laid.lines.begin(), laid.lines.end(),
                                   [&](const Line& line) { return line.rect.bottom() <= y; });
    // The point can be below the last line, in the spacing after the paragraph or because the
    // layout came out shorter than its estimate. The last line is taken then.
    if (it == laid.lines.end())
        --it;
    const QTextLine qtLine = laid.layout->lineAt(it->qtLine);
    const qsizetype start = paragraphStart(p);
    return LineHit{&paragraph, &*it, start, start + laid.fromLayout(qtLine.xToCursor(point.x(), position))};
}

qsizetype LayoutManager::glyphIndexForPoint(QPointF point)
{
    if (m_paragraphs.empty() || numberOfGlyphs() == 0)
        return 0;
    const LineHit hit = lineAtPoint(point, QTextLine::CursorOnCharacter);
    const Range line = hit.line->range;
    // Keeps the hit on a character of the line. The maximum is for an empty last line, where end
    // minus one would lie before the start and clamp would get crossed bounds.
    return std::clamp(hit.index, line.location, std::max(line.location, line.end() - 1));
}

qsizetype LayoutManager::characterIndexForInsertionAtPoint(QPointF point)
{
    if (m_paragraphs.empty() || numberOfGlyphs() == 0)
        return 0;
    const LineHit hit = lineAtPoint(point, QTextLine::CursorBetweenCharacters);
    const qsizetype textEnd = hit.paragraphStart + hit.paragraph->length - hit.paragraph->laid->separatorLength;
    const Range line = hit.line->range;
    // The caret stops before the separator: a click to the right of "ab" in "ab\n" gives 2, since
    // 3 would already be on the next line.
    return std::clamp(hit.index, line.location, std::min(line.end(), textEnd));
}

QRectF LayoutManager::insertionRectForCharacterIndex(qsizetype index, SelectionAffinity affinity)
{
    if (m_paragraphs.empty())
        return QRectF(0, 0, 0, m_defaultLineHeight);
    index = std::clamp<qsizetype>(index, 0, numberOfGlyphs());
    const qsizetype p = paragraphIndexForCharacter(index);
    const Paragraph& paragraph = laidOutParagraph(p);
    const ParagraphLayout& laid = *paragraph.laid;
    const qsizetype start = paragraphStart(p);
    const Line& line = laid.lines[lineIndexForCharacter(paragraph, start, index, affinity)];
    const QTextLine qtLine = laid.layout->lineAt(line.qtLine);
    const qsizetype textEnd = start + paragraph.length - laid.separatorLength;
    // An index between a CR and its LF is shown before the pair, as the separator is not in the
    // layout. In "ab\r\n" index 3 is drawn at 2.
    const qsizetype local = std::min(index, textEnd) - start;
    int position = laid.toLayout(local);
    if (laid.preeditAt >= 0 && local == laid.preeditAt)
        position = int(local + (m_preeditCursor >= 0 ? std::min<qsizetype>(m_preeditCursor, laid.preeditLength)
                                                     : laid.preeditLength));
    const qreal x = qtLine.cursorToX(position);
    return QRectF(x, paragraphTop(p) + line.rect.top(), 0, line.rect.height());
}

Range LayoutManager::lineGlyphRangeForIndex(qsizetype index, SelectionAffinity affinity)
{
    if (m_paragraphs.empty())
        return Range();
    index = std::clamp<qsizetype>(index, 0, numberOfGlyphs());
    const qsizetype p = paragraphIndexForCharacter(index);
    const Paragraph& paragraph = laidOutParagraph(p);
    return paragraph.laid->lines[lineIndexForCharacter(paragraph, paragraphStart(p), index, affinity)].range;
}

Range LayoutManager::paragraphRangeForIndex(qsizetype index) const
{
    if (m_paragraphs.empty())
        return Range();
    const qsizetype p = paragraphIndexForCharacter(index);
    return Range(paragraphStart(p), m_paragraphs[std::size_t(p)].length);
}

qreal LayoutManager::usedHeight() const
{
    // The sum mixes measured and estimated heights, so it changes while paragraphs are being laid
    // out.
    return fenwickPrefix(m_heightTree, m_paragraphs.size());
}

QRectF LayoutManager::usedRectForTextContainer() const
{
    return QRectF(0, 0, m_containerWidth, usedHeight());
}

qreal LayoutManager::defaultLineHeightForFont(const Font& font)
{
    return QFontMetricsF(font.toQFont()).height();
}

void LayoutManager::drawBackgroundForGlyphRange(Range glyphRange, QPointF origin, Painter& painter)
{
    if (!m_storage || m_paragraphs.empty())
        return;
    // The glyph range may reach past the text, and attributes are looked up only for characters
    // that exist.
    const Range inText = intersection(glyphRange, Range(0, m_storage->length()));
    if (inText.length > 0) {
        m_storage->enumerateAttribute(BackgroundColorAttribute, inText, 0, [&](const Value& value, Range range, bool*) {
            const auto color = value.toObject<Color>();
            if (!color)
                return;
            QList<QRectF> rects = rectArrayForCharacterRange(range);
            for (QRectF& rect : rects)
                rect.translate(origin);
            fillBackgroundRectArray(rects, range, color->toQColor(), painter);
        });
    }
    if (!m_textView)
        return;
    const Range selection = m_textView->selectedRange();
    const Range shown = intersection(selection, glyphRange);
    if (selection.length == 0 || shown.length == 0)
        return;
    QList<QRectF> rects = rectArrayForCharacterRange(shown);
    for (QRectF& rect : rects)
        rect.translate(origin);
    // Drawn after the background colours, so the selection lies on top of them.
    fillBackgroundRectArray(rects, shown, m_selectionColor, painter);
}

void LayoutManager::fillBackgroundRectArray(const QList<QRectF>& rects, Range, const QColor& color, Painter& painter)
{
    for (const QRectF& rect : rects)
        painter.fillRect(rect, color);
}

void LayoutManager::drawGlyphsForGlyphRange(Range glyphRange, QPointF origin, Painter& painter)
{
    if (!m_storage || m_paragraphs.empty())
        return;
    const qsizetype first = paragraphIndexForCharacter(glyphRange.location);
    const qsizetype last = paragraphIndexForCharacter(std::max(glyphRange.location, glyphRange.end() - 1));
    for (qsizetype p = first; p <= last; ++p) {
        const Paragraph& paragraph = laidOutParagraph(p);
        const ParagraphLayout& laid = *paragraph.laid;
        const QPointF at = origin + QPointF(0, paragraphTop(p));
        const qsizetype start = paragraphStart(p);
        for (const Line& line : laid.lines) {
            const Range piece = intersection(line.range, glyphRange);
            if (piece.length > 0)
                drawRunsOfLine(p, line, piece, at, painter);
        }
        // The preedit belongs to no storage range: drawn with the paragraph
        // that holds its position.
        if (laid.preeditAt >= 0 && glyphRange.location <= start + laid.preeditAt
            && start + laid.preeditAt <= glyphRange.end()) {
            // The preedit's own position needs no conversion to layout positions, because nothing
            // is inserted before it.
            const auto runs = laid.layout->glyphRuns(int(laid.preeditAt), int(laid.preeditLength));
            for (const QGlyphRun& run : runs)
                painter.drawPreedit(at, run, m_textColor, start + laid.preeditAt);
        }
    }
}

void LayoutManager::drawRunsOfLine(qsizetype p, const Line& line, Range range, QPointF origin, Painter& painter)
{
    // Reads the paragraph without laying it out, so the caller must have gone through
    // laidOutParagraph first, as drawGlyphsForGlyphRange does.
    const Paragraph& paragraph = m_paragraphs[std::size_t(p)];
    const ParagraphLayout& laid = *paragraph.laid;
    const qsizetype start = paragraphStart(p);
    const qsizetype textEnd = start + paragraph.length - laid.separatorLength;
    // The separator is part of the last line's range but not of the layout's text, so it is cut
    // off before glyph runs are asked for.
    range = intersection(range, Range(start, textEnd - start));
    if (range.length == 0)
        return;
    const QTextLine qtLine = laid.layout->lineAt(line.qtLine);
    // Per attribute run, so that each glyph run knows the characters it shows.
    m_storage->enumerateAttributes(range, 0, [&](const Attributes& attributes, Range piece, bool*) {
        const auto color = attributes.value(ForegroundColorAttribute).toObject<Color>();
        const QColor qcolor = color ? color->toQColor() : m_textColor;
        const int from = laid.toLayoutStart(piece.location - start);
        const int to = laid.toLayout(piece.end() - start);
        const auto runs = qtLine.glyphRuns(from, to - from);
        for (const QGlyphRun& run : runs)
            painter.drawGlyphRun(origin, run, qcolor, piece);
    });
    for (const auto& [at, image] : laid.attachments) {
        // The list covers the whole paragraph, so images outside this line's piece are skipped
        // here and drawn with their own line.
        if (!range.contains(start + at))
            continue;
        const qreal x = qtLine.cursorToX(laid.toLayoutStart(at));
        const qreal height = image.height() / image.devicePixelRatio();
        // Puts the bottom of the image on the baseline: with a line top of 100, a baseline of 50
        // and an image 30 high, drawing starts at 120.
        painter.drawImage(origin + QPointF(x, line.rect.top() + line.baseline - height), image, 1.0);
    }
}

QImage LayoutManager::imageForAttachment(const Value& attachment, qsizetype) const
{
    const auto image = attachment.toObject<Image>();
    return image ? image->qimage() : QImage();
}

void LayoutManager::setPreedit(qsizetype at, const QString& text, qsizetype cursor)
{
    // The old position is remembered because the paragraph that showed the preedit must be laid
    // out again without it, and the one that now holds it must be laid out with it.
    const qsizetype before = m_preeditAt;
    m_preeditText = text;
    m_preeditAt = text.isEmpty() ? -1 : at;
    m_preeditCursor = cursor;
    for (qsizetype position : {before, m_preeditAt}) {
        if (position < 0 || m_paragraphs.empty())
            continue;
        const qsizetype p = paragraphIndexForCharacter(position);
        // When both positions fall in one paragraph it is dropped twice, which does no harm
        // because dropLayout counts down only for an existing layout.
        dropLayout(m_paragraphs[std::size_t(p)]);
        notifyChanged(QRectF(0, paragraphTop(p), m_containerWidth, std::numeric_limits<qreal>::max() / 4));
    }
}

} // namespace plat
