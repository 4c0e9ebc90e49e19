#pragma once
// A URL as an attribute value (the link attribute of rich text): kept as the
// text it was made from, so relative links such as "#LINK<uuid>" stay as
// written; equal when the texts are. Such an anchor keeps its fixed head and
// the key after it apart: a page makes one per link, footnote use and image,
// and the key's own string is shared, not copied into a joined one.

#include "platform/foundation/Object.h"

#include <QString>
#include <QUrl>

namespace plat {

class Url final : public Object {
    // Only fromString can name it: the constructor is public for make_shared
    // (one allocation for a URL and its count), not for callers.
    struct Made {
        explicit Made() = default;
    };

public:
    static std::shared_ptr<Url> fromString(const QString& string);
    // The same in memory of allocator's (a conversion's arena: a page makes
    // one per link and footnote use).
    template <class Allocator>
    static std::shared_ptr<Url> fromString(const Allocator& allocator, QString string)
    {
        return std::allocate_shared<Url>(allocator, Made(), QStringView(), std::move(string));
    }
    // head followed by key; head must live as long as the program (a literal).
    template <class Allocator>
    static std::shared_ptr<Url> anchor(const Allocator& allocator, QStringView head, QString key)
    {
        return std::allocate_shared<Url>(allocator, Made(), head, std::move(key));
    }
    Url(Made, QStringView head, QString rest) : m_head(head), m_rest(std::move(rest)) {}

    QString absoluteString() const { return m_head.isEmpty() ? m_rest : joined(); }
    // Asked of every link value a writer meets: told without joining the text.
    bool startsWith(QStringView prefix) const;
    // The text from position on: an anchor's key is its own string, unjoined.
    QString textFrom(qsizetype position) const;
    QUrl toQUrl() const { return QUrl(absoluteString()); }

    QString className() const override { return QStringLiteral("Url"); }
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;
    // Immutable: a copy is the object itself.
    QString description() const override { return absoluteString(); }
    bool supportsCoding() const override { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const override;

private:
    QString joined() const;

    QStringView m_head;
    QString m_rest;
};

using UrlPtr = std::shared_ptr<Url>;

} // namespace plat
