#include "kit/render/ZQRender.h"

#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQFilterDispatch.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQCharacterLanes.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/foundation/ZQStringSlice.h"
#include "kit/model/ZSSettings.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/AttributedString.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr qint64 HTMLParseOption = 70;

// The line (at at in the scanned text) without the blanks around it; a line
// end a reference stands for is its text, and so are the blanks beyond it.
QStringView trimmedBlanks(QStringView line, qsizetype at, const ZQParagraphParser::HTML* written)
{
    const auto isBlank = [&](qsizetype i) {
        const QChar c = line.at(i);
        return (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') && !(written && written->literalAt(at + i));
    };
    qsizetype start = 0, end = line.length();
    while (start < end && isBlank(start))
        ++start;
    while (end > start && isBlank(end - 1))
        --end;
    return line.mid(start, end - start);
}

// Appends the lines of a paragraph made of several source lines; a line ending
// with two blanks or a backslash breaks before the next. A line whose end the
// inline scan marked raw (in written, when the paragraph was scanned) goes as it is.
void appendMergedParagraphLines(QString& html, QStringView text, const ZQParagraphParser::HTML* written)
{
    bool breakPending = false;
    bool firstLine = true;
    qsizetype total = 0;
    qsizetype position = 0;
    const qsizetype n = text.length();
    const char16_t* const chars = text.utf16();
    // What an escape or a reference stands for is text, whatever it is.
    const auto literal = [written](qsizetype at) { return written && written->literalAt(at); };
    while (position < n) {
        // Each line starts where the last one's terminator ended. Every
        // terminator lies outside CR to U+0085: eight characters inside are
        // passed at once, and the others are looked at one by one.
        qsizetype contentsEnd = position;
        while (contentsEnd < n) {
            using namespace ZQCharacterLanes;
            if (contentsEnd + Width <= n
                && !any((load(chars + contentsEnd) - splat(0x0E)) > splat(0x0085 - 0x0E - 1))) {
                contentsEnd += Width;
                continue;
            }
            const qsizetype stop = std::min(n, contentsEnd + Width);
            while (contentsEnd < stop
                   && !(char16_t(chars[contentsEnd] - 0x0E) >= 0x0085 - 0x0E
                        && plat::isLineTerminator(QChar(chars[contentsEnd]))))
                ++contentsEnd;
            if (contentsEnd < stop) {
                // A line end a reference stands for is the line's text.
                if (!literal(contentsEnd))
                    break;
                ++contentsEnd;
            }
        }
        const qsizetype lineStart = position;
        QStringView line = text.mid(position, contentsEnd - position);
        position = contentsEnd;
        if (position < n)
            position += chars[position] == u'\r' && position + 1 < n && chars[position + 1] == u'\n' ? 2 : 1;
        if (breakPending)
            ZQStringAppend::append(html, u"<br />");
        if (!firstLine)
            ZQStringAppend::append(html, QChar(u'\n'));
        firstLine = false;
        total += line.length();
        const qsizetype probe = std::min(total, n - 1);
        if (written && probe >= 0 && written->rawAt(probe)) {
            ZQStringAppend::append(html, line);
            continue;
        }
        const qsizetype length = line.size();
        // A backslash an escape or a reference stands for is text, and so is
        // one that ends the paragraph: no line follows for it to break before.
        const bool backslash = position < n && length > 0 && line[length - 1] == u'\\'
            && !literal(lineStart + length - 1);
        // So are blanks: only the page's own two make a hard line break.
        breakPending = backslash
            || (length > 1 && line[length - 1] == u' ' && line[length - 2] == u' '
                && !literal(lineStart + length - 1) && !literal(lineStart + length - 2));
        if (backslash)
            line.chop(1);
        ZQStringAppend::append(html, trimmedBlanks(line, lineStart, written));
    }
}

// The page's blocks before the one about to be written are done with: the
// writers look only forward from a block, never back. They go in batches of at
// least an eighth of the blocks left, so that moving the rest to the front
// costs linear time over the page, and the tree's memory goes back as the
// page's HTML grows. True when they went.
bool releaseWrittenBlocks(const ZSTree& root, qsizetype written)
{
    if (written < std::max<qsizetype>(256, (root.numberOfChildren() - written) / 8))
        return false;
    root.removeChildrenInRange(0, written);
    return true;
}

// A piece of the page's HTML written again: length characters at at give way to html.
struct Rewrite {
    qsizetype at;
    qsizetype length;
    QString html;
};

// Puts every rewrite in place in the page's own buffer, each part between them
// moved once: those that move left front to back, then those that move right
// back to front, so that none overwrites one not yet moved.
void applyRewrites(QString& html, const std::vector<Rewrite>& rewrites)
{
    if (rewrites.empty())
        return;
    const qsizetype oldSize = html.size();
    qsizetype newSize = oldSize;
    for (const Rewrite& rewrite : rewrites)
        newSize += rewrite.html.size() - rewrite.length;
    // Part i runs from the end of rewrite i - 1 to the start of rewrite i and
    // moves by the change in length of the rewrites before it.
    struct Part {
        qsizetype from, length, shift;
    };
    std::vector<Part> parts;
    parts.reserve(rewrites.size());
    qsizetype shift = 0;
    for (size_t i = 0; i < rewrites.size(); ++i) {
        shift += rewrites[i].html.size() - rewrites[i].length;
        const qsizetype from = rewrites[i].at + rewrites[i].length;
        const qsizetype to = i + 1 < rewrites.size() ? rewrites[i + 1].at : oldSize;
        parts.push_back(Part{from, to - from, shift});
    }
    html.resize(std::max(oldSize, newSize));
    QChar* const chars = html.data();
    for (const Part& part : parts) {
        if (part.shift < 0)
            std::memmove(chars + part.from + part.shift, chars + part.from, size_t(part.length) * sizeof(QChar));
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (part->shift > 0)
            std::memmove(chars + part->from + part->shift, chars + part->from, size_t(part->length) * sizeof(QChar));
    }
    qsizetype before = 0;
    for (const Rewrite& rewrite : rewrites) {
        std::copy_n(rewrite.html.constData(), rewrite.html.size(), chars + rewrite.at + before);
        before += rewrite.html.size() - rewrite.length;
    }
    html.resize(newSize);
}

// A footnote body of one line of plain words is the paragraph its own export
// would write, without a tree or a scan. Up to three blanks before it are the
// paragraph's indent (four open code). Its first word is letters alone, or
// letters before a blank or light punctuation: a digit, "#", or letters before
// ".", ")" or "(" can open a list item, a heading or a styled block in one
// dialect or the other.
bool appendOneLineBody(QString& html, QStringView body)
{
    qsizetype indent = 0;
    while (indent < body.size() && indent < 4 && body.at(indent) == u' ')
        ++indent;
    if (indent == 4)
        return false;
    body = body.mid(indent);
    const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    const auto plain = [&](char16_t c) {
        return letter(c) || (c >= u'0' && c <= u'9') || c == u' ' || c == u',' || c == u'.' || c == u';'
            || c == u'?' || c == u'\'' || c == u'(' || c == u')';
    };
    if (body.isEmpty() || !letter(body.front().unicode()) || body.back() == u' ')
        return false;
    qsizetype wordEnd = 1;
    while (wordEnd < body.size() && letter(body.at(wordEnd).unicode()))
        ++wordEnd;
    if (wordEnd < body.size()) {
        const char16_t next = body.at(wordEnd).unicode();
        if (next != u' ' && next != u',' && next != u';' && next != u'?' && next != u'\'')
            return false;
    }
    for (qsizetype i = wordEnd; i < body.size(); ++i) {
        if (!plain(body.at(i).unicode()))
            return false;
    }
    ZQStringAppend::append(html, u"<p>");
    ZQStringAppend::append(html, body);
    ZQStringAppend::append(html, u"</p>");
    return true;
}

QString styleSheet()
{
    QFile file(plat::Resources::pathForResource(QStringLiteral("github"), QStringLiteral("css")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

struct ZQRender::HTMLBodies {
    // A copy of the page's context, which the conversions leave as it was.
    std::shared_ptr<ZQRenderContext> context;
    // A parser of their own: the page's tree stays alive while they are converted.
    std::unique_ptr<ZQDocTreeParser> parser;
};

struct ZQRender::HTMLParagraph {
    // The node's content; for a literal paragraph, its HTML.
    QString content;
    bool literal = false;
    bool merged = false;
    bool setext = false;
    quint64 parentType = ZQNodeType::Paragraph;
    bool inTightList = false;
    bool completedTask = false;
};

QString ZQRender::renderMarkupToHTML(const plat::AttributedString& markup, const QString& exportDirectory,
                                     std::vector<plat::ObjectPtr>* exportAttachments)
{
    const auto context = plat::objectCast<ZQRenderContext>(m_renderContext->copy());
    ZQDocTreeParser treeParser;
    HTMLBodies bodies;
    return markupToHTML(markup, *context, treeParser, bodies, exportDirectory, exportAttachments, true);
}

QString ZQRender::markupToHTML(const plat::AttributedString& markup, ZQRenderContext& context,
                               ZQDocTreeParser& treeParser, HTMLBodies& bodies, const QString& exportDirectory,
                               std::vector<plat::ObjectPtr>* exportAttachments, bool streamed)
{
    const ZQMarkupType markupType = m_settings->markupType();
    context.setRunningMarkupType(markupType);
    context.setRenderTargetType(ZQRenderContext::TargetHTML);
    // As much as the page itself, and never less than 100 KB: a page that uses
    // one long definition thousands of times cannot blow up to gigabytes.
    context.setReferenceExpansionLimit(std::max<qint64>(markup.length(), 100 * 1024));

    auto refs = std::make_shared<ZQLinkRefMap>();
    refs->reserve(10);
    context.setLinkRefMap(refs);
    // U+0000 reaches no page: it is shown as U+FFFD.
    const QString text = ZQRenderUtil::withoutNul(markup.string());

    const auto joinersOf = [this](quint64 type) -> const std::vector<ZQCommonMarkBlockFilter*>& {
        return type < m_htmlJoinersByType.size() ? m_htmlJoinersByType[type] : m_blockFilterRoles;
    };

    QString html;
    // Pages come out about twice their markup's length: one allocation instead of
    // a doubling series of ever larger ones.
    html.reserve(text.size() * 2);
    bool firstOutput = true;

    // A paragraph written while the parse streams the page, which looked up a
    // label not defined by then: written again at the end if a definition
    // came after it.
    struct Unresolved {
        HTMLParagraph paragraph;
        qsizetype at;
        qsizetype length;
        bool firstOutput;
        qint64 spent; // on reference expansion
        qsizetype definitions; // in the map then
    };
    std::vector<Unresolved> unresolved;
    // While the parse hands on settled blocks, before all definitions are read.
    bool settling = false;

    const auto visit = [&](const ZSTree& treeNode) {
        auto* const node = ZQBlockNodes::textNodeIn(treeNode);
        if (!node || treeNode.isRoot())
            return;
        const quint64 type = node->nodeType();
        if (!(node->nodeStatus() & ZQTextNode::StatusFencedChild)) {
            if (type != ZQNodeType::Paragraph && type != ZQNodeType::BlankLine) {
                auto join = [&](ZQCommonMarkBlockFilter& filter) { return filter.joinHTMLNode(treeNode, html, context); };
                for (ZQCommonMarkBlockFilter* filter : joinersOf(type)) {
                    if (ZQFilterDispatch::guardedCall(*filter, join, "joinHTMLNode"))
                        break;
                }
            }
            if (type == ZQNodeType::HtmlBlock) {
                const QString& content = node->content();
                ZQStringAppend::append(html, content);
                // The page's last line has no line end of its own: the block
                // ends with one all the same, as it does mid-page.
                if (!content.isEmpty() && content.back() != u'\n' && content.back() != u'\r')
                    html += QLatin1Char('\n');
            } else if (type == ZQNodeType::Paragraph || type == ZQNodeType::SetextHeading) {
                const qsizetype at = html.size();
                const bool wasFirst = firstOutput;
                const qint64 spent = context.referenceExpansionSpent();
                const qint64 lookups = context.unresolvedLookups();
                HTMLParagraph paragraph = htmlParagraph(treeNode);
                appendParagraphHTML(paragraph, html, firstOutput, context);
                if (settling && context.unresolvedLookups() != lookups) {
                    unresolved.push_back(Unresolved{std::move(paragraph), at, html.size() - at, wasFirst,
                                                    context.referenceExpansionSpent() - spent, refs->size()});
                }
            }
        }
        if (!node->closeTags().isEmpty())
            ZQStringAppend::append(html, node->closeTags());
    };
    const auto leave = [&](const ZSTreeNode& treeNode) {
        if (auto* const node = ZQBlockNodes::textNodeIn(treeNode); node && treeNode.parent) {
            ZQStringAppend::append(html, node->subtreeCloseTags());
            node->releaseWrittenHtml();
        }
    };
    // A block first, each subtree's closing tags once its last node is
    // written. The children are read in place: a handle is made only for
    // the node a writer is given.
    struct Frame {
        const ZSTreeNode* node;
        std::size_t next; // the child to write next
    };
    std::vector<Frame> frames;
    const auto writeBlock = [&](const ZSTree& block) {
        visit(block);
        frames.push_back(Frame{block.node().get(), 0});
        while (!frames.empty()) {
            Frame& top = frames.back();
            if (top.next < top.node->children.size()) {
                const ZSTree child(top.node->children[top.next++]);
                visit(child);
                frames.push_back(Frame{child.node().get(), 0});
                continue;
            }
            leave(*top.node);
            frames.pop_back();
        }
    };

    // The tree goes before the text changes: its lines can share the text.
    qint64 option = HTMLParseOption | ZQDocTreeParser::ShareText | ZQDocTreeParser::DropSettledBlankLines
        | ZQDocTreeParser::OneBlankLineReadBetweenItems
        | ZQDocTreeParser::SkipMergedRanges | ZQDocTreeParser::OnlySpacesMakeBlankLines
        | (markupType == ZQMarkupType::QuorvelMarkup ? ZQDocTreeParser::QuorvelMarkup : 0);
    if (streamed) {
        option |= ZQDocTreeParser::StreamSettledBlocks;
        treeParser.setSettledBlocksHandler([&](const ZSTree& root, qsizetype count) {
            settling = true;
            for (qsizetype i = 0; i < count; ++i)
                writeBlock(root.childAtIndex(i));
            settling = false;
        });
    }
    const ZSTree tree = treeParser.processDocTree(text, plat::wholeRange(text), refs.get(), nullptr, nullptr, option);
    treeParser.setSettledBlocksHandler(nullptr);

    for (qsizetype i = 0; i < tree.numberOfChildren();) {
        writeBlock(tree.childAtIndex(i));
        ++i;
        if (i < tree.numberOfChildren() && releaseWrittenBlocks(tree, i))
            i = 0;
    }

    // A paragraph that found every label it looked for, or after which no
    // label was defined, reads as it would with all the definitions at hand.
    std::vector<Rewrite> rewrites;
    for (Unresolved& paragraph : unresolved) {
        if (refs->size() == paragraph.definitions)
            continue;
        context.refundReferenceExpansion(paragraph.spent);
        QString again;
        bool first = paragraph.firstOutput;
        appendParagraphHTML(paragraph.paragraph, again, first, context);
        rewrites.push_back(Rewrite{paragraph.at, paragraph.length, std::move(again)});
    }
    // The bound on expansion counts the references in text order: once it was
    // reached, a paragraph written again out of that order may have taken
    // what a later one had, and only the page written in order is right.
    if (!rewrites.empty() && context.referenceExpansionRefused()) {
        html = QString();
        return markupToHTML(markup, context, treeParser, bodies, exportDirectory, exportAttachments, false);
    }
    unresolved.clear();
    applyRewrites(html, rewrites);

    // The footnote bodies of this text first, then the page's images.
    std::vector<ZQAttachedStoragePtr> storages;
    for (const std::shared_ptr<ZQLinkRef>& ref : std::as_const(*refs)) {
        if (!ref || !ref->isFootnote())
            continue;
        auto storage = ZQAttachedStorage::create();
        storage->setOwner(QStringLiteral("ZQMacroFootnote"));
        auto body = ZQAttachedTextObject::create();
        body->setFootIndex(quint64(ref->footnoteIndex()));
        const QString markupBody = ref->link();
        QString rendered;
        if (!appendOneLineBody(rendered, markupBody)) {
            if (!bodies.context) {
                bodies.context = plat::objectCast<ZQRenderContext>(m_renderContext->copy());
                bodies.parser = std::make_unique<ZQDocTreeParser>();
            }
            rendered = markupToHTML(plat::AttributedString(markupBody), *bodies.context, *bodies.parser, bodies,
                                    QString(), nullptr, false);
        }
        body->setRenderedContent(plat::AttributedString(rendered));
        storage->setAttachedText(body);
        storages.push_back(storage);
    }
    // Images matter only to an export that copies their files: a footnote body
    // leaves them out rather than list every image of the page once per body.
    if (!exportDirectory.isEmpty()) {
        for (const ZQAttachedStoragePtr& image : m_renderContext->getAttachedStorageByOwner(QStringLiteral("ZQMacroImage")))
            storages.push_back(image);
    }
    for (ZQExportHandler* handler : m_exportHandlers) {
        const std::vector<plat::ObjectPtr> files =
            handler->exportEnding(ZQRenderContext::TargetHTML, html, storages, exportDirectory, &context);
        if (exportAttachments)
            exportAttachments->insert(exportAttachments->end(), files.begin(), files.end());
    }
    return html;
}

ZQRender::HTMLParagraph ZQRender::htmlParagraph(const ZSTree& treeNode)
{
    auto* const node = ZQBlockNodes::textNodeIn(treeNode);
    HTMLParagraph paragraph;
    paragraph.literal = node->nodeStatus() & ZQTextNode::StatusLiteral;
    paragraph.content = paragraph.literal ? node->convertContentToRenderHTML() : node->content();
    paragraph.merged = node->isMergedParagraph() && !paragraph.literal;
    paragraph.setext = node->nodeType() == ZQNodeType::SetextHeading;
    const ZSTreeNode* const parentNode = treeNode.node() ? treeNode.node()->parent : nullptr;
    if (auto* const parent = parentNode ? ZQBlockNodes::textNodeIn(*parentNode) : nullptr) {
        paragraph.parentType = parent->nodeType();
        paragraph.inTightList = paragraph.parentType == ZQNodeType::ListItem && parent->isTightList();
        if (paragraph.parentType == ZQNodeType::Task) {
            const auto task = ZQBlockNodes::infoOf<ZQTextNodeListItem>(*parent);
            paragraph.completedTask = task && task->isCompletedTask();
        }
    }
    return paragraph;
}

void ZQRender::appendParagraphHTML(const HTMLParagraph& paragraph, QString& html, bool& firstOutput,
                                   ZQRenderContext& context)
{
    // The paragraph's HTML goes straight into the page: nothing reads it from
    // the node afterwards, and the page's tree is large enough as it is.
    // The text the inline scan read; a paragraph of plain prose is never put in
    // attributed text, as the scan would give it back unchanged, and is only
    // read where the content holds it.
    QStringView scanned;
    // What is written: the scanned text, its tabs expanded when it has any.
    QStringView text;
    QString expanded;
    std::optional<ZQParagraphParser::HTML> written;
    if (paragraph.literal) {
        text = paragraph.content;
    } else {
        const QString& content = paragraph.content;
        // Only blanks and line ends around a paragraph are its layout: a
        // no-break space or any other white space there is its text.
        const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
        qsizetype first = 0, last = content.size();
        while (last > 0 && blank(content.at(last - 1)))
            --last;
        while (first < last && blank(content.at(first)))
            ++first;
        const plat::Range kept(first, last - first);
        // The scan is given its text as trimming always gave it.
        bool hasTabs = true;
        scanned = QStringView(content).mid(kept.location, kept.length);
        if (!ZQParagraphParser::isPlainProse(scanned, hasTabs)) {
            written.emplace(
                m_paragraphParser->paragraphHTML(ZQStringSlice::slice(content, kept.location, kept.length),
                                                 HTMLParseOption, context));
            scanned = written->text;
            hasTabs = true;
        }
        text = scanned;
        if (hasTabs) {
            expanded = written ? written->text : scanned.toString();
            ZQShared::tabExpansion(expanded);
            text = expanded;
        }
    }
    const quint64 parentType = paragraph.parentType;
    const bool bare = paragraph.setext || parentType == ZQNodeType::Heading || paragraph.inTightList
        || parentType == ZQNodeType::Task;
    // An empty heading's tags close on each other, with nothing between them;
    // text of no tag of its own that begins with a line end (a character
    // reference's) is parted from the tag before by that line end alone.
    const bool opensWithLineEnd = bare && !text.isEmpty() && (text.front() == u'\n' || text.front() == u'\r');
    if (!firstOutput && !(parentType == ZQNodeType::Heading && text.isEmpty()) && !opensWithLineEnd)
        ZQStringAppend::append(html, QChar(u'\n'));
    firstOutput = false;

    const bool merged = paragraph.merged;
    if (!bare) {
        ZQStringAppend::append(html, u"<p>");
        if (merged)
            appendMergedParagraphLines(html, scanned, written ? &*written : nullptr);
        else
            ZQStringAppend::append(html, text);
        // Text that ends in printable ASCII ends in no line end.
        const char16_t end = html.back().unicode();
        if (end > u' ' && end < 0x7F)
            ZQStringAppend::append(html, u"</p>");
        else
            ZQShared::appendStringBeforeLineEnd(html, QStringLiteral("</p>"));
        return;
    }
    const bool completed = paragraph.completedTask;
    if (completed)
        ZQStringAppend::append(html, u"<del>");
    if (merged) {
        appendMergedParagraphLines(html, scanned, written ? &*written : nullptr);
    } else {
        // Scanned text lost its blanks before the scan: a blank it begins
        // with is one a reference stands for, and text. Most literal lines
        // begin with neither: the text goes as it is.
        while (paragraph.literal && !text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
            text = text.mid(1);
        ZQStringAppend::append(html, text);
    }
    if (completed)
        ZQStringAppend::append(html, u"</del>");
}

QString& ZQRender::wrapHTMLbody(QString& body, const QString& title, quint64 htmlBodyWrapperType)
{
    // The title is page text: escaped, so it cannot end the title element.
    QString safeTitle = title;
    ZQShared::escapeHTMLKeyChar(safeTitle);
    const QString head = QStringLiteral("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                        "charset=utf-8\"/>\n<title>%1</title>\n")
                             .arg(safeTitle);
    if (htmlBodyWrapperType == 1)
        body.prepend(head + QStringLiteral("</head><body>"));
    else
        body.prepend(head + QStringLiteral("<style type=\"text/css\">%1</style>\n</head>\n<body>").arg(styleSheet()));
    body += QStringLiteral("</body></html>");
    return body;
}
