#include "kit/filters/ZQImageFilter.h"

#include "kit/filters/ZQBacktickRuns.h"
#include "kit/filters/ZQHTMLWriting.h"
#include "kit/filters/ZQInlinePatterns.h"
#include "kit/filters/ZQInlineTargets.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/filters/ZQRunBuilder.h"
#include "kit/model/ZSTextAttachment.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQInlineMarker.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/foundation/ImageExs.h"
#include "kit/foundation/ZSOrderedHash.h"
#include "kit/model/ZQAttachmentFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// The shared style factory, reached when first needed: the filters are made
// before the application installs its settings.
ZQHighlighter& styles()
{
    return ZQHighlighter::sharedHighlighter();
}

// What RFC 3986 allows in a query, and "%" so that an address already encoded
// is not encoded twice.
const plat::CharacterSet& sourceSafeCharacters()
{
    static const plat::CharacterSet set = plat::CharacterSet::fromString(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/?%"));
    return set;
}

QString trimmedOrEmpty(const QString& s)
{
    return s.isNull() ? QString() : ZQShared::trim(s);
}

// The image storages of a context by what they show: a page of many images
// finds each one's storage without looking through all the others.
class ImageStorageIndex : public plat::Object {
public:
    explicit ImageStorageIndex(const std::vector<std::shared_ptr<ZQAttachedStorage>>& storages)
    {
        for (const auto& storage : storages)
            add(storage);
    }

    QString className() const override { return QStringLiteral("ZQImageStorageIndex"); }

    // Label and title as trimmedOrEmpty gives them.
    static QString key(const QString& label, const QString& title, const QString& path)
    {
        // Asked once per image of a page: copied into a string of its final
        // size, with no append of each piece.
        QString key(label.size() + title.size() + path.size() + 2, Qt::Uninitialized);
        QChar* at = std::copy(label.begin(), label.end(), key.data());
        *at++ = QChar(0);
        at = std::copy(title.begin(), title.end(), at);
        *at++ = QChar(0);
        std::copy(path.begin(), path.end(), at);
        return key;
    }

    // The first storage added under its key stays, as a walk of the storages finds it.
    void add(const std::shared_ptr<ZQAttachedStorage>& storage)
    {
        if (const auto& image = storage->attachedObject()) {
            const QString at = key(trimmedOrEmpty(image->imageLabel()), trimmedOrEmpty(image->imageTitle()),
                                   ZQRenderUtil::getImageMarkerPath(*image));
            // One lookup: the slot a new key makes is empty.
            auto& slot = m_storages[at];
            if (!slot)
                slot = storage;
        }
    }

    std::shared_ptr<ZQAttachedStorage> find(const QString& key) const { return m_storages.value(key); }

    // What the last image found was asked by, as written and as its key
    // reads it: a page shows one picture again and again, each time asking
    // with the same words, and is answered without a key made and hashed.
    struct Asked {
        QString label, title, link; // as written
        QString keyLabel, keyTitle; // trimmed, as the key holds them
        std::shared_ptr<ZQAttachedStorage> storage;
    };
    const Asked* askedAs(const ZQLinkRef& ref) const
    {
        return m_asked.storage && ref.link() == m_asked.link && ref.label() == m_asked.label
                && ref.title() == m_asked.title
            ? &m_asked
            : nullptr;
    }
    // Whether storage, found by its key, was the one found last too: only a
    // picture asked for again is remembered, a page of many keeps none.
    bool foundAgain(const ZQAttachedStorage* storage)
    {
        const bool again = storage == m_lastFound;
        m_lastFound = storage;
        return again;
    }
    void remember(Asked asked) { m_asked = std::move(asked); }

private:
    ZSOrderedHash<std::shared_ptr<ZQAttachedStorage>> m_storages;
    Asked m_asked;
    const ZQAttachedStorage* m_lastFound = nullptr; // compared, never followed
};

// Whether the image of storage still shows what the key says (it may have
// been edited since it was indexed).
bool stillShows(const ZQAttachedStorage& storage, const QString& label, const QString& title, const QString& link)
{
    const auto& image = storage.attachedObject();
    return image && trimmedOrEmpty(image->imageLabel()) == label && trimmedOrEmpty(image->imageTitle()) == title
        && ZQRenderUtil::getImageMarkerPath(*image) == link;
}

// An alternative text as HTML attribute text: element markup left out,
// escapes resolved outside raw text, and nothing that could end the attribute.
QString htmlAltText(const plat::AttributedString& paragraph, plat::Range body)
{
    QString alt;
    paragraph.enumerateAttribute(ZQAttr::Raw, body, 0, [&](const plat::Value& value, plat::Range run, bool*) {
        if (value.toString() == ZQHTMLWriting::ElementKey)
            return;
        QString text = paragraph.string().mid(run.location, run.length);
        if (value.isNull())
            ZQShared::deleteEscapseSlash(text);
        alt += text;
    });
    ZQShared::escapeHTMLEntityIgnoreEntityAmp(alt);
    return alt;
}

} // namespace

ZQImageFilter::ZQImageFilter()
    : m_attributeName(QStringLiteral("ZQMacroImage"))
{
}

ZQProcessLength ZQImageFilter::renderMarkdown(plat::MutableAttributedString& markdown,
                                              const std::shared_ptr<ZQInlineMarker>& inlineMarker,
                                              ZQRenderContext& context)
{
    if (!inlineMarker || !inlineMarker->linkRef())
        return {};
    return ZQInlineTargets::render(
        context, [&] { return renderMarkdownToHTML(markdown, *inlineMarker); },
        [&] { return renderMarkdownToRich(markdown, *inlineMarker, context); });
}

std::shared_ptr<ZQAttachedStorage> ZQImageFilter::findOrCreateStroage(const plat::AttributedString& content,
                                                                       qsizetype location, const ZQLinkRef& linkRef,
                                                                       ZQRenderContext& context)
{
    if (location < content.length()) {
        if (const auto style = content.attributeAtIndex(m_attributeName, location).toObject<ZQImageStyle>()) {
            if (auto storage = context.getAttachedStorage(style->uuid(), m_attributeName))
                return storage;
            qWarning().noquote()
                << QStringLiteral("Unable to find attached image storage by UUID %1").arg(style->uuid());
        }
    }
    auto index = plat::objectCast<ImageStorageIndex>(context.imageIndex());
    if (!index) {
        index = std::make_shared<ImageStorageIndex>(context.getAttachedStorageByOwner(m_attributeName));
        context.setImageIndex(index);
    }
    const QString link = ZQLinkFilter::storedDestination(linkRef.link());
    if (!linkRef.link().isEmpty()) {
        // An image may have been edited since it was indexed: it is asked again.
        if (const auto* asked = index->askedAs(linkRef)) {
            if (stillShows(*asked->storage, asked->keyLabel, asked->keyTitle, link))
                return asked->storage;
        }
        const QString label = trimmedOrEmpty(linkRef.label());
        const QString title = trimmedOrEmpty(linkRef.title());
        auto storage = index->find(ImageStorageIndex::key(label, title, link));
        // Only an image written alike is the same picture: its label and
        // title are written from the storage, blanks and all.
        const auto writtenAlike = [&] {
            const auto& image = storage->attachedObject();
            return image->imageLabel() == linkRef.label() && image->imageTitle() == linkRef.title();
        };
        if (storage && stillShows(*storage, label, title, link) && writtenAlike()) {
            if (index->foundAgain(storage.get()))
                index->remember({linkRef.label(), linkRef.title(), linkRef.link(), label, title, storage});
            return storage;
        }
    }
    const QString uuid = ZSUtils::uuid();
    auto storage = context.createAttachedStroage(m_attributeName, uuid);
    const auto& image = storage->attachedObject();
    image->setImageLabel(linkRef.label());
    image->setImageTitle(linkRef.title());
    ZQRenderUtil::loadImageMarkerLink(link, *image, QString(), QString());
    // Adding the storage dropped the index; it stays whole with the new one in it.
    index->add(storage);
    context.setImageIndex(index);
    return storage;
}

plat::AttributedString ZQImageFilter::getImageAttributeString(const ZQAttachedImageObject& image,
                                                             const QString& uuid) const
{
    const plat::ImagePtr shown = image.image() ? image.image() : image.originalImage();
    if (!shown)
        return plat::AttributedString(QStringLiteral("{IMG}"), styles().imageRich(uuid, true));
    auto attachment =
        ZSTextAttachment::initWithFileWrapper(ZQRenderUtil::fileWrapperForImage(image.originalFileName(), *shown));
    attachment->setAttachmentCell(ZSTextAttachmentCell::initImageCell(shown));
    plat::MutableAttributedString text(QString(QChar(plat::ObjectReplacementCharacter)),
                                       plat::Attributes{{plat::AttachmentAttribute, plat::Value(attachment)}});
    styles().applyAttributes(styles().imageRich(uuid, false), text, plat::Range(0, 1));
    return text;
}

ZQProcessLength ZQImageFilter::renderMarkdownToRich(plat::MutableAttributedString& markdown,
                                                    const ZQInlineMarker& marker, ZQRenderContext& context)
{
    // An image of nothing ("![]()") would write nothing back: its markup stays
    // as written, shown like raw HTML, and reads back the same.
    // Inside another image's alternative text the image stays as written:
    // the outer image keeps it in its label.
    if (marker.isForImageAlt())
        return ZQInlineTargets::replaced(marker, marker.markerRange().length);
    ZQRunBuilder rich;
    if (!appendRich(rich, markdown, marker.markerRange().location, *marker.linkRef(), context)) {
        styles().applyAttributes(styles().htmlTagRich(), markdown, marker.markerRange());
        return ZQInlineTargets::replaced(marker, marker.markerRange().length);
    }
    return ZQInlineTargets::replaced(marker, rich.replace(markdown, marker.markerRange()));
}

bool ZQImageFilter::appendRich(ZQRunBuilder& out, const plat::AttributedString& text, qsizetype location,
                               const ZQLinkRef& ref, ZQRenderContext& context)
{
    if (ZQShared::trim(ref.link()).isEmpty() && !ZQShared::labelHasText(ref.label()) && ref.title().isEmpty())
        return false;
    const auto storage = findOrCreateStroage(text, location, ref, context);
    const ZQAttachedImageObject& image = *storage->attachedObject();
    if (!image.image() && !image.originalImage()) {
        // Shown as a tag: the tag's text goes in as it is, shared by every image.
        static const QString tag = QStringLiteral("{IMG}");
        out.append(tag, styles().imageRich(storage->uuid(), true));
        return true;
    }
    const plat::AttributedString rich = getImageAttributeString(image, storage->uuid());
    out.append(rich, plat::Range(0, rich.length()));
    return true;
}

ZQProcessLength ZQImageFilter::renderMarkdownToHTML(plat::MutableAttributedString& markdown,
                                                    const ZQInlineMarker& marker)
{
    const ZQLinkRef& ref = *marker.linkRef();
    const QString source = ZQHTMLWriting::percentEncoded(ref.link(), sourceSafeCharacters());
    const QString alt = htmlAltText(markdown, marker.bodyRange());
    const QString start = QStringLiteral("<img src=\"%1\" alt=\"").arg(source);
    QString end = QStringLiteral("\" />");
    if (!ref.title().isNull()) {
        QString title = ref.title();
        ZQShared::escapeHTMLEntityIgnoreEntityAmp(title);
        end = QStringLiteral("\" title=\"%1\" />").arg(title);
    }
    static const plat::Attributes raw{{ZQAttr::Raw, QStringLiteral("htmlTag")}};
    if (!marker.isForImageAlt()) {
        const plat::AttributedString element(start + alt + end, raw);
        markdown.replaceCharacters(marker.markerRange(), element);
        return ZQInlineTargets::replaced(marker, element.length());
    }
    // Inside another image's opener: should that image be made, it takes this
    // one's alternative text alone, so the markup around that text is marked
    // as element markup; should it not, this image stands as it is.
    static const plat::Attributes markup{{ZQAttr::Raw, ZQHTMLWriting::ElementKey}};
    ZQRunBuilder element;
    element.append(start, markup);
    element.append(alt, raw);
    element.append(end, markup);
    const plat::MutableAttributedString built = element.build();
    markdown.replaceCharacters(marker.markerRange(), built);
    return ZQInlineTargets::replaced(marker, built.length());
}

ZQInlinePainter::Answer ZQImageFilter::paintMarkdown(const plat::AttributedString& markup,
                                                     const std::shared_ptr<ZQInlineMarker>& marker,
                                                     ZQRenderContext& context, ZQHighlighter::Paints& paints)
{
    if (!marker || marker->nodeType() != ZQNodeType::Image || !marker->linkRef())
        return Answer::NotMine;
    // An image's payload is found by what the text holds where it starts:
    // only an image's own paint holds one, and no other image starts there,
    // so the paints not yet written change nothing it reads.
    for (const plat::Range& range : marker->markerAbsoluteRanges()) {
        const auto storage = findOrCreateStroage(markup, range.location, *marker->linkRef(), context);
        paints.push_back({styles().imageMarkdown(storage->uuid()), range});
    }
    return Answer::Painted;
}

bool ZQImageFilter::highlightMarkdown(plat::MutableAttributedString& markup,
                                      const std::shared_ptr<ZQInlineMarker>& highlighter, ZQRenderContext& context)
{
    ZQHighlighter::Paints paints;
    if (paintMarkdown(markup, highlighter, context, paints) != Answer::Painted)
        return false;
    for (const ZQHighlighter::Paint& paint : paints)
        styles().applyAttributes(paint.attributes, markup, paint.range);
    return true;
}

QString ZQImageFilter::withUnpairedBackticksEscaped(const QString& label)
{
    QString escaped;
    qsizetype copied = 0;
    ZQBacktickRuns runs;
    runs.forEachUnpaired(QStringView(label), 0, label.size(), [&](qsizetype start, qsizetype end) {
        escaped += QStringView(label).mid(copied, start - copied);
        for (qsizetype k = start; k < end; ++k)
            escaped += QStringLiteral("\\`");
        copied = end;
    });
    if (copied == 0)
        return label;
    escaped += QStringView(label).mid(copied);
    return escaped;
}

namespace {

// For each "(" of the text, where the ")" that closes it by nesting is (-1
// for none), as the reader matches a link's tail: escaped ones count not.
std::vector<qsizetype> closingParentheses(const QString& text)
{
    std::vector<qsizetype> closing(size_t(text.size()), -1);
    std::vector<qsizetype> open;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c == u'\\') {
            ++k;
        } else if (c == u'(') {
            open.push_back(k);
        } else if (c == u')' && !open.empty()) {
            closing[size_t(open.back())] = k;
            open.pop_back();
        }
    }
    return closing;
}

// Whether what a tail's parentheses hold reads as an address and title.
bool readsAsTail(QStringView inside)
{
    return std::all_of(inside.begin(), inside.end(), [](QChar c) { return ZQInlinePatterns::blank().contains(c); })
        || ZQParagraphParser::readLinkAndTitle(inside, true).has_value();
}

} // namespace

QString ZQImageFilter::withOpenTailsEscaped(const QString& label)
{
    if (!label.contains(u"]("))
        return label;
    // The "(" still open, each with whether it opens a tail. A code span's
    // characters are none of the text's brackets. A tail that reads whole
    // within the text is passed at once: it is read before anything after
    // its "]", so a backtick in its address or title opens no span. Tails
    // that fail may nest and each be read to its end: what they read is
    // bounded by the text's length, past which they are left as before.
    std::vector<std::pair<qsizetype, bool>> open;
    std::vector<qsizetype> closing;
    qsizetype readCredit = 2 * label.size();
    ZQBacktickRuns::forEachOutsideSpans(label, [&](qsizetype k) {
        const QChar c = label.at(k);
        if (c == u'(') {
            const bool tail = k > 0 && label.at(k - 1) == u']' && (k < 2 || label.at(k - 2) != u'\\');
            if (tail) {
                if (closing.empty())
                    closing = closingParentheses(label);
                const qsizetype close = closing[size_t(k)];
                const qsizetype length = close - k - 1;
                if (close >= 0 && length <= readCredit && readsAsTail(QStringView(label).mid(k + 1, length)))
                    return close;
                if (close >= 0)
                    readCredit -= std::min(readCredit, length);
            }
            open.emplace_back(k, tail);
        } else if (c == u')' && !open.empty()) {
            open.pop_back();
        }
        return k;
    });
    QString escaped = label;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (it->second)
            escaped.insert(it->first, u'\\');
    }
    return escaped;
}

QString ZQImageFilter::getMarker(const ZQAttachedImageObject& image)
{
    return getMarker(image, image.imageLabel());
}

QString ZQImageFilter::getMarker(const ZQAttachedImageObject& image, const QString& label)
{
    const QString destination = ZQLinkFilter::markupDestination(ZQRenderUtil::getImageMarkerPath(image));
    const QString title = image.imageTitle().isEmpty() ? QString() : ZQLinkFilter::inlineTitle(image.imageTitle());
    // A title after no destination would be read as the destination.
    const QStringView written = destination.isEmpty() && !title.isEmpty() ? QStringView(u"<>") : QStringView(destination);
    // Copied into a string of its final size: a page of images makes no
    // string, and no growth of one, for each of their pieces.
    const QStringView pieces[] = {u"![", label, u"](", written, title, u")"};
    qsizetype size = 0;
    for (const QStringView piece : pieces)
        size += piece.size();
    QString marker(size, Qt::Uninitialized);
    QChar* at = marker.data();
    for (const QStringView piece : pieces)
        at = std::copy(piece.begin(), piece.end(), at);
    return marker;
}

bool ZQImageFilter::writesNodeType(quint64 nodeType) const
{
    return nodeType == ZQNodeType::Image;
}

bool ZQImageFilter::renderRichToMarkdown(QString& markdown, const ZQInlineMarkerBorder& border,
                                         ZQRenderContext& context)
{
    const auto& marker = border.marker();
    if (!marker || marker->nodeType() != ZQNodeType::Image)
        return false;
    if (!border.openTag())
        return true;
    const plat::Range body = marker->bodyRange();
    if (body.end() <= markdown.size())
        markdown.remove(body.location, body.length);
    if (marker->attachedUuid().isEmpty())
        return true;
    const auto storage = marker->attachedStorage() ? marker->attachedStorage()
                                                   : context.getAttachedStorage(marker->attachedUuid(), m_attributeName);
    if (storage && storage->attachedObject() && !writesNothing(*storage->attachedObject())) {
        // The paragraph's writing may have given the alternative text its escapes.
        const QString written = marker->writtenBody();
        markdown.insert(border.pos1(), written.isNull() ? getMarker(*storage->attachedObject())
                                                        : getMarker(*storage->attachedObject(), written));
    }
    return true;
}

bool ZQImageFilter::writesNothing(const ZQAttachedImageObject& image)
{
    // Alternative text or a title is the user's text even before the image
    // has a file: it stays on the page.
    return ZQRenderUtil::getImageMarkerPath(image).isEmpty() && image.imageLabel().isEmpty()
        && image.imageTitle().isEmpty();
}

// ---- ZQImageHandler ---------------------------------------------------------------------

ZQImageHandler::ZQImageHandler() : m_macroTitle(QStringLiteral("Image")) {}

bool ZQImageHandler::isExternalURL(const ZQAttachedImageObject& image)
{
    return !image.originalImage() && image.imageFileName().isEmpty();
}

QString ZQImageHandler::exportPath(const ZQAttachedImageObject& image, const QString& exportDirectory)
{
    const QString path = ZQRenderUtil::getImageMarkerPath(image);
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.contains(QLatin1Char('\\')))
        return QString();
    const QString folder = QDir::cleanPath(exportDirectory);
    const QString target = QDir::cleanPath(folder + QLatin1Char('/') + path);
    // A page may name any path; only those inside the export folder are written.
    if (!target.startsWith(folder + QLatin1Char('/')) || path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    // Nor through a link inside the folder that leads out of it.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (!canonicalFolder.isEmpty()) {
        QString existing = QFileInfo(target).absolutePath();
        while (!QFileInfo::exists(existing) && existing.size() > canonicalFolder.size())
            existing = QFileInfo(existing).absolutePath();
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if ((canonical != canonicalFolder && !canonical.startsWith(canonicalFolder + QLatin1Char('/')))
            || QFileInfo(target).isSymLink())
            return QString();
    }
    return target;
}

QByteArray ZQImageHandler::exportBytes(const plat::Image& image)
{
    // Read from PNG and written as PNG either way: its own bytes are that
    // PNG already, without decoding and encoding the picture again.
    const ZSImageMetadataPtr meta = Exs::metadata(image);
    if (image.sourceFormat() == "png" && !image.sourceData().isEmpty() && (!meta || meta->properties().empty()))
        return image.sourceData();
    return Exs::contentOfData(image);
}

QStringList ZQImageHandler::checkExportFileNames(const std::vector<std::shared_ptr<ZQAttachedStorage>>& storages,
                                                 const QString& exportDirectory)
{
    QStringList paths;
    if (storages.empty() || exportDirectory.isEmpty())
        return paths;
    for (const auto& storage : storages) {
        const auto& image = storage->attachedObject();
        if (storage->owner() != attributeName() || !image || isExternalURL(*image))
            continue;
        const QString target = exportPath(*image, exportDirectory);
        if (!target.isEmpty())
            paths << target;
    }
    return paths;
}

std::vector<plat::ObjectPtr>
ZQImageHandler::exportEnding(quint64, QString&, const std::vector<std::shared_ptr<ZQAttachedStorage>>& storages,
                             const QString& exportDirectory, ZQRenderContext*)
{
    std::vector<plat::ObjectPtr> written;
    if (storages.empty() || exportDirectory.isEmpty())
        return written;
    for (const auto& storage : storages) {
        const auto& image = storage->attachedObject();
        if (storage->owner() != attributeName() || !image || isExternalURL(*image))
            continue;
        const plat::ImagePtr shown = image->image() ? image->image() : image->originalImage();
        const QByteArray bytes = shown ? exportBytes(*shown) : QByteArray();
        if (bytes.isEmpty())
            continue;
        const QString target = exportPath(*image, exportDirectory);
        if (target.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Refusing to export image outside the export folder: %1")
                                        .arg(ZQRenderUtil::getImageMarkerPath(*image));
            continue;
        }
        const QString folder = QFileInfo(target).absolutePath();
        if (ZSUtils::ensurePath(QUrl::fromLocalFile(folder)).isEmpty()) {
            qWarning().noquote() << QStringLiteral("Unable to create image path %1").arg(folder);
            continue;
        }
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            continue;
        auto record = ZQAttachmentFile::create();
        record->setUuid(storage->uuid());
        record->setFileUrl(target);
        record->setFileName(image->originalFileName());
        record->setTitle(image->imageTitle());
        record->setLabel(image->imageLabel());
        written.push_back(record);
    }
    return written;
}
