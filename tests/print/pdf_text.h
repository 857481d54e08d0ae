#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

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

// One image of a PDF as pdfimages -list shows it.
struct PdfImage {
  int page = 0;
  int width = 0, height = 0;  // pixels
  double ppi = 0;             // pixels per inch as drawn, across
};
std::vector<PdfImage> PdfImageList(const QString& pdf);

// The words of a PDF with their boxes in points, by pdftotext -bbox, radicals read as above.
struct PdfWord {
  QRectF box;
  QString text;
};
struct PdfWordPage {
  QSizeF size;
  std::vector<PdfWord> words;
};
std::vector<PdfWordPage> PdfWords(const QString& pdf);

// Whether `text` (blanks aside) is drawn as one left-aligned flow on `pages`: it starts a word,
// goes on in words to the right on the same line, then on the next line starting at the same
// left edge, or at the top of that edge on the next page.
bool HasFlowedText(const std::vector<PdfWordPage>& pages, const QString& text);

}  // namespace hx::test
