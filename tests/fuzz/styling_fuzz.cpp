// Styling markup in place: styling a styled page again changes nothing, not a
// character and not an attribute (the markup editor restyles on every edit).

#include "FuzzSupport.h"

#include "kit/render/ZQRender.h"
#include "platform/text/AttributedString.h"

#include <typeinfo>

extern const FuzzSupport::Target fuzzTarget = {"styling", FuzzSupport::Seeds::Markup};

namespace {

// Gives a short label for a finding. Text is quoted in full, while an object shows just its
// dynamic class name, so two different objects of one class read alike in the report.
QString described(const plat::Value& value)
{
    if (value.isNull())
        return QStringLiteral("none");
    if (value.isString())
        return FuzzSupport::quoted(value.toString());
    if (const plat::ObjectPtr object = value.toObject()) {
        const plat::Object& held = *object;
        return QString::fromLatin1(typeid(held).name());
    }
    return QStringLiteral("a value");
}

// The names whose values differ between two attribute dictionaries.
QString differences(const plat::Attributes& a, const plat::Attributes& b)
{
    QStringList names;
    // This loop reports names in a that changed or are gone from b. The next one adds names found
    // in b alone, so no name is listed twice.
    for (const auto& [name, value] : a) {
        if (b.value(name) != value)
            names << QStringLiteral("%1 (%2 -> %3)").arg(name, described(value), described(b.value(name)));
    }
    for (const auto& [name, value] : b) {
        if (!a.contains(name))
            names << QStringLiteral("%1 (none -> %2)").arg(name, described(value));
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > FuzzSupport::MaxInput)
        return 0;
    FuzzSupport::setUp();
    // One engine serves the whole process, so whatever state it keeps carries over from one input
    // to the next.
    static ZQRender render;
    plat::MutableAttributedString once{plat::AttributedString(FuzzSupport::text(data, size))};
    render.highlightMarkdown(once);
    // The second pass starts from the styled page, attributes included, not from the raw input.
    plat::MutableAttributedString twice = once;
    render.highlightMarkdown(twice);
    // Text is compared first because the walk below uses one index for both strings, which needs
    // equal text.
    if (twice.string() != once.string()) {
        FuzzSupport::finding(QStringLiteral("styling again changed the text: %1 became %2")
                                 .arg(FuzzSupport::quoted(once.string()), FuzzSupport::quoted(twice.string())),
                             QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } else if (twice != once) {
        qsizetype at = 0;
        QString changed;
        // Both strings are walked run by run up to the first difference, leaving its position in
        // at and its names in changed.
        while (at < once.length()) {
            plat::Range a;
            plat::Range b;
            const plat::Attributes& first = once.attributesAtIndex(at, &a);
            const plat::Attributes& second = twice.attributesAtIndex(at, &b);
            if (!(first == second)) {
                changed = differences(first, second);
                break;
            }
            // Step to the nearer run end, since runs may split differently: with runs ending at 5
            // and 3 the next look is at 3, and no boundary is jumped.
            at = std::min(a.end(), b.end());
        }
        FuzzSupport::finding(QStringLiteral("styling again changed the attributes at %1 (%2) of %3")
                                 .arg(at)
                                 .arg(changed, FuzzSupport::quoted(once.string())),
                             QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    }
    return 0;
}
