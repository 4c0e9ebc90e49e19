#pragma once
// The payloads that constructs keep outside the text, tied to it by the UUID
// of their style object through an attached storage: a footnote's body, a
// link's address and title, an image with its files and sizes.

#include "platform/foundation/Object.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextStorage.h"

#include <QDateTime>
#include <QSizeF>
#include <memory>

class ZQAttachedStorage;

// A footnote body: rich text with the text storage and undo manager an editor of it uses.
class ZQAttachedTextObject final : public plat::Object {
    // Only create() names it: the constructor is public for make_shared (one
    // allocation for a body and its count; a page makes one per reference).
    struct Made {
        explicit Made() = default;
    };

public:
    static std::shared_ptr<ZQAttachedTextObject> create();
    explicit ZQAttachedTextObject(Made);

    // The body as last taken from the text storage.
    const plat::AttributedString& content() const { return m_content ? *m_content : noContent(); }
    // The body editor's selection as text; kept, not interpreted.
    const QString& selection() const { return m_selection; }
    void setSelection(const QString& selection) { m_selection = selection; }
    // Both made when first asked for, the storage holding the content.
    const std::shared_ptr<plat::UndoManager>& undoMgr() const;
    const std::shared_ptr<plat::TextStorage>& textStorage() const;
    // The body's current text, read without making the storage.
    const QString& string() const { return m_textStorage ? m_textStorage->string() : content().string(); }
    quint64 footIndex() const { return m_footIndex; }
    void setFootIndex(quint64 index) { m_footIndex = index; }
    // How many of the unused footnote definitions the page keeps as text at
    // its end go above this footnote's own when it is written back, as the
    // page was read; -1 when not known (it goes after them all). Copied, not
    // archived.
    qint64 keptNotesAbove() const { return m_keptNotesAbove; }
    void setKeptNotesAbove(qint64 count) { m_keptNotesAbove = count; }
    const std::shared_ptr<const plat::AttributedString>& renderedContent() const { return m_renderedContent; }
    void setRenderedContent(plat::AttributedString content)
    {
        m_renderedContent = std::make_shared<const plat::AttributedString>(std::move(content));
    }
    // Footnotes alike (one used all over a page gives each use its own) share
    // one rendering rather than a copy of its runs each.
    void setRenderedContent(std::shared_ptr<const plat::AttributedString> content)
    {
        m_renderedContent = std::move(content);
    }

    // Sets the content and replaces the text storage's whole text with it.
    void setAttributedString(const plat::AttributedString& text);
    // The same with a body that stays as it is and that other footnotes
    // share (one note used all over a page): no copy of it each.
    void setSharedContent(std::shared_ptr<const plat::AttributedString> text);
    // The text storage's text, taken into the content first.
    plat::AttributedString getAttributedString();
    // The same, read in place: valid until the body changes.
    const plat::AttributedString& currentContent() const
    {
        refreshContent();
        return content();
    }

    QString className() const override { return QStringLiteral("ZQAttachedTextObject"); }
    // Its own text storage and undo manager; no footnote number, no rendered content.
    std::shared_ptr<plat::Object> copy() const override;
    bool supportsCoding() const override { return true; }
    // Archives the text storage's current text as "content", and "selection".
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

private:
    void refreshContent() const;
    static const plat::AttributedString& noContent();

    // Never changed in place: a body set anew or edited is one of its own,
    // a note's body used all over a page is one shared by every use. A page
    // makes a body per reference, so a pointer (null while empty) rather
    // than a string and its runs each.
    mutable std::shared_ptr<const plat::AttributedString> m_content;
    QString m_selection;
    mutable std::shared_ptr<plat::UndoManager> m_undoMgr;
    mutable std::shared_ptr<plat::TextStorage> m_textStorage;
    quint64 m_footIndex = 0;
    qint64 m_keptNotesAbove = -1;
    std::shared_ptr<const plat::AttributedString> m_renderedContent;
};

// A plain property: name() and setName().
#define ZQ_ATTACHED_FIELD(Type, name, setter, init) \
public: \
    const Type& name() const { return m_##name; } \
    void setter(Type value) { m_##name = std::move(value); } \
private: \
    Type m_##name init;

class ZQAttachedLinkObject final : public plat::Object {
    ZQ_ATTACHED_FIELD(QString, linkUrl, setLinkUrl, )
    ZQ_ATTACHED_FIELD(QString, linkTitle, setLinkTitle, )
    ZQ_ATTACHED_FIELD(QString, linkRefLabel, setLinkRefLabel, )
    // The kind of link: 1 inline, 2 full, 3 collapsed, 4 shortcut reference.
    ZQ_ATTACHED_FIELD(quint64, linkType, setLinkType, = 0)
    // The link's text; copied but not archived.
    ZQ_ATTACHED_FIELD(QString, linkLabel, setLinkLabel, )

public:
    static std::shared_ptr<ZQAttachedLinkObject> create();

    QString className() const override { return QStringLiteral("ZQAttachedLinkObject"); }
    std::shared_ptr<plat::Object> copy() const override;
    bool supportsCoding() const override { return true; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
};

class ZQAttachedImageObject final : public plat::Object {
    ZQ_ATTACHED_FIELD(bool, resizeAssociated, setResizeAssociated, = false)
    ZQ_ATTACHED_FIELD(plat::ImagePtr, originalImage, setOriginalImage, )
    ZQ_ATTACHED_FIELD(QString, originalFileName, setOriginalFileName, )
    ZQ_ATTACHED_FIELD(QString, originalImageHash, setOriginalImageHash, )
    // Invalid when there is none.
    ZQ_ATTACHED_FIELD(QDateTime, originalUpdatedDate, setOriginalUpdatedDate, )
    ZQ_ATTACHED_FIELD(QString, waitingDownloadingFileHash, setWaitingDownloadingFileHash, )
    ZQ_ATTACHED_FIELD(QString, imageLabel, setImageLabel, )
    ZQ_ATTACHED_FIELD(plat::ImagePtr, image, setImage, )
    ZQ_ATTACHED_FIELD(QString, imageHash, setImageHash, )
    ZQ_ATTACHED_FIELD(QString, imageTitle, setImageTitle, )
    ZQ_ATTACHED_FIELD(QString, imageFileName, setImageFileName, )
    ZQ_ATTACHED_FIELD(QString, url, setUrl, )
    ZQ_ATTACHED_FIELD(quint64, resizePercentage, setResizePercentage, = 0)
    ZQ_ATTACHED_FIELD(QString, dropboxHash, setDropboxHash, )
    ZQ_ATTACHED_FIELD(QString, dropboxRev, setDropboxRev, )
    // Where the file lies; copied, neither archived nor in the JSON form.
    ZQ_ATTACHED_FIELD(QString, filePath, setFilePath, )
    ZQ_ATTACHED_FIELD(QSizeF, originalSize, setOriginalSize, = QSizeF(0, 0))
    ZQ_ATTACHED_FIELD(QSizeF, resize, setResize, = QSizeF(0, 0))

    // Only createEmpty() names it: the constructor is public for make(), which
    // puts a conversion's images in its arena (one per image of a page).
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZQAttachedImageObject(Made) {}
    // Resize percentage 100, width and height resized together.
    static std::shared_ptr<ZQAttachedImageObject> create();
    // Everything empty or zero, as an archive starts from.
    static std::shared_ptr<ZQAttachedImageObject> createEmpty();

    // The 16-key dictionary of the page description; every text present (empty when unset).
    plat::ValueMap asJSONDictionary(const QString& attachedStorageUuid) const;
    // A storage of owner "ZQMacroImage" holding a payload read from such a
    // dictionary; dated now when the date key is absent.
    static std::shared_ptr<ZQAttachedStorage> loadFromJSONDictionary(const plat::ValueMap& dictionary);

    QString className() const override { return QStringLiteral("ZQAttachedImageObject"); }
    // Copies of both images, each with a copy of its metadata; everything else taken over.
    std::shared_ptr<plat::Object> copy() const override;
    bool supportsCoding() const override { return true; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
};

#undef ZQ_ATTACHED_FIELD

using ZQAttachedTextObjectPtr = std::shared_ptr<ZQAttachedTextObject>;
using ZQAttachedLinkObjectPtr = std::shared_ptr<ZQAttachedLinkObject>;
using ZQAttachedImageObjectPtr = std::shared_ptr<ZQAttachedImageObject>;
