#pragma once

#include <QString>
#include <QStringList>

namespace hx::test {

// Text of a PDF's pages through pdftotext -layout, one entry per page. Qt's PDF writer
// names a glyph shared by an ideograph and a Kangxi radical by the radical (the lower code
// point); each such radical is read back as the ideograph of the same glyph.
QStringList PdfPages(const QString& pdf);

// `text` without its white space: pdftotext spaces narrow glyphs as it measures them.
QString Squeezed(const QString& text);

// "Page size" line of pdfinfo, e.g. "595 x 842 pts (A4)".
QString PdfPageSize(const QString& pdf);

// Number of images drawn on page `page` (from 1), by pdfimages -list.
int PdfImages(const QString& pdf, int page);

}  // namespace hx::test
