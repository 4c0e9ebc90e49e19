/*
 * Appends a new information dictionary to a PDF. The last trailer supplies the object count, the
 * catalogue reference and the old dictionary's number, from which an object, a one-entry
 * cross-reference table and a trailer are written. Offsets are taken from the growing output, so
 * the order of the appends matters.
 */
#include "platform/graphics/PdfMetadata.h"

#include <QRegularExpression>

namespace plat {

namespace {

// UTF-16BE with its byte-order mark, as a hex string: any title, no escaping.
QByteArray pdfTextString(const QString& text)
{
    QByteArray hex = "<FEFF";
    // Goes by UTF-16 code unit, so a surrogate pair comes out as its two halves; the letter A
    // becomes 0041.
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

} // namespace

QByteArray pdfWithTitle(const QByteArray& pdf, const QString& title)
{
    // Searched from the end, since each incremental update adds its own trailer and the last one
    // counts.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    const qsizetype trailer = pdf.lastIndexOf("trailer", startxref);
    if (!pdf.startsWith("%PDF-") || startxref < 0 || trailer < 0)
        return pdf;
    static const QRegularExpression prevPattern(QStringLiteral("^startxref\\s+(\\d+)"));
    const QRegularExpressionMatch prev = prevPattern.match(QString::fromLatin1(pdf.mid(startxref, 40)));
    const QString dictionary = QString::fromLatin1(pdf.mid(trailer, startxref - trailer));
    static const QRegularExpression sizePattern(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootPattern(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    static const QRegularExpression infoPattern(QStringLiteral("/Info\\s+(\\d+)\\s+(\\d+)\\s+R"));
    const QRegularExpressionMatch size = sizePattern.match(dictionary);
    const QRegularExpressionMatch root = rootPattern.match(dictionary);
    if (!prev.hasMatch() || !size.hasMatch() || !root.hasMatch())
        return pdf;
    qint64 objectCount = size.captured(1).toLongLong();
    // Size is one more than the highest object number, so with /Size 12 the new object is 12 and
    // the size becomes 13; an existing dictionary keeps its number and the size.
    qint64 infoNumber = objectCount;
    qint64 infoGeneration = 0;
    QByteArray kept;
    if (const QRegularExpressionMatch info = infoPattern.match(dictionary); info.hasMatch()) {
        infoNumber = info.captured(1).toLongLong();
        infoGeneration = info.captured(2).toLongLong();
        // The old dictionary's other plain entries stay.
        const QByteArray header = QByteArray::number(infoNumber) + ' ' + QByteArray::number(infoGeneration) + " obj";
        const qsizetype at = pdf.lastIndexOf(header, trailer);
        const qsizetype end = at < 0 ? -1 : pdf.indexOf("endobj", at);
        // Strings holding parentheses or backslashes do not match and are dropped; Title is not
        // listed, as the new one replaces it.
        static const QRegularExpression entryPattern(
            QStringLiteral("/(Creator|Producer|CreationDate|ModDate)\\s*(\\([^()\\\\]*\\))"));
        // False both when the object is not found (-1 and -1) and when its endobj is missing.
        if (end > at) {
            auto entries = entryPattern.globalMatch(QString::fromLatin1(pdf.mid(at, end - at)));
            while (entries.hasNext()) {
                const QRegularExpressionMatch entry = entries.next();
                kept += " /" + entry.captured(1).toLatin1() + ' ' + entry.captured(2).toLatin1();
            }
        }
    } else {
        ++objectCount;
    }

    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    const qsizetype objectOffset = out.size();
    out += QByteArray::number(infoNumber) + ' ' + QByteArray::number(infoGeneration) + " obj\n<< /Title "
        + pdfTextString(title) + kept + " >>\nendobj\n";
    const qsizetype xrefOffset = out.size();
    // Each entry is exactly 20 bytes.
    out += "xref\n" + QByteArray::number(infoNumber) + " 1\n"
        + QByteArray::number(objectOffset).rightJustified(10, '0') + ' '
        + QByteArray::number(infoGeneration).rightJustified(5, '0') + " n \n";
    // Prev points at the earlier table, through which readers find the objects not rewritten here.
    out += "trailer\n<< /Size " + QByteArray::number(objectCount) + " /Root " + root.captured(1).toLatin1()
        + " /Info " + QByteArray::number(infoNumber) + ' ' + QByteArray::number(infoGeneration) + " R /Prev "
        + prev.captured(1).toLatin1() + " >>\nstartxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";
    return out;
}

} // namespace plat
