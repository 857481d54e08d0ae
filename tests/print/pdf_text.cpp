/*
 * Reads finished PDFs back for the tests by running the command-line tools pdftotext, pdfinfo and
 * pdfimages and parsing what they print. Each query goes through Run, which records a test failure
 * and returns empty text when a tool fails, so callers then get an empty or zero result. Page text
 * is also passed through a glyph map that turns radicals back into ideographs.
 */
#include "pdf_text.h"

#include <QFont>
#include <QHash>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // Also false when the program could not be started, so a tool that is not installed ends here
  // too.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << qPrintable(program) << " failed: " << p.readAllStandardError().constData();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The ideograph that shares its glyph with each radical (U+2E80 to U+2FDF) in the reports'
// font: the ideograph the report drew.
const QHash<char16_t, QChar>& RadicalIdeographs() {
  // Built once, on first use, because it looks up over 20,000 characters. Fonts need a running
  // QGuiApplication, so the first call has to come after it is created.
  static const QHash<char16_t, QChar> map = [] {
    QHash<char16_t, QChar> out;
    const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK TC")));
    auto glyph = [&](char16_t c) {
      const QList<quint32> g = font.glyphIndexesForString(QString(QChar(c)));
      return g.isEmpty() ? 0u : g.first();
    };
    QHash<quint32, QChar> byGlyph;
    for (char16_t c = 0x4E00; c <= 0x9FFF; ++c) {
      const quint32 g = glyph(c);
      // Glyph 0 means the font lacks the character. Where ideographs share a glyph, the lowest
      // code point wins.
      if (g != 0 && !byGlyph.contains(g)) byGlyph.insert(g, QChar(c));
    }
    for (char16_t c = 0x2E80; c <= 0x2FDF; ++c) {
      const quint32 g = glyph(c);
      if (g != 0 && byGlyph.contains(g)) out.insert(c, byGlyph.value(g));
    }
    return out;
  }();
  return map;
}

}  // namespace

QStringList PdfPages(const QString& pdf) {
  QString text =
      Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  const QHash<char16_t, QChar>& ideographs = RadicalIdeographs();
  for (QChar& ch : text) ch = ideographs.value(ch.unicode(), ch);
  QStringList pages = text.split(QLatin1Char('\f'));
  // A form feed ends each page, so "a\fb\f" splits into "a", "b" and an empty tail. Only that last
  // entry goes; a blank page further up still counts.
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

QString Squeezed(const QString& text) {
  return QString(text).remove(QRegularExpression(QStringLiteral("\\s")));
}

QString PdfPageSize(const QString& pdf) {
  const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Page size:\\s+(.*)")).match(info);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

int PdfImages(const QString& pdf, int page) {
  const QString list = Run(QStringLiteral("pdfimages"),
                           {QStringLiteral("-list"), QStringLiteral("-f"), QString::number(page),
                            QStringLiteral("-l"), QString::number(page), pdf});
  // Two heading lines, then one line per image.
  return std::max<int>(
      0, static_cast<int>(list.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) - 2);
}

}  // namespace hx::test
