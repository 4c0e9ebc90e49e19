#pragma once
// The document information of a PDF. The web engine prints PDFs without a
// title; this adds one as an incremental update (the original bytes stay as
// they are, a new information dictionary and cross-reference section follow).

#include <QByteArray>
#include <QString>

namespace plat {

// pdf with its document title set to title; pdf unchanged when its trailer
// cannot be read (a cross-reference stream, or not a PDF).
QByteArray pdfWithTitle(const QByteArray& pdf, const QString& title);

} // namespace plat
