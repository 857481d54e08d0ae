/*
 * Reads printed PDFs back for the tests by running the command-line tools pdftotext, pdfinfo and
 * pdfimages and parsing what they print. Text from pdftotext also goes through a table that turns
 * radicals into the ideographs of the same glyph, so that tests can search for the characters the
 * report was given. HasFlowedText works on the word boxes that PdfWords returns and runs no tool
 * itself. When a tool fails, the current test is marked as failed and the parsers go on with empty
 * output.
 */
#include "pdf_text.h"

#include <QFont>
#include <QHash>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// The standard output of `program`, or an empty string if it can't be started, takes over 30
// seconds or exits with a code other than 0. The failure recorded is not fatal, so callers must
// cope with empty text.
QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << qPrintable(program) << " failed: " << p.readAllStandardError().constData();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The ideograph that shares its glyph with each radical (U+2E80 to U+2FDF) in the reports'
// font: the ideograph the report drew.
const QHash<char16_t, QChar>& RadicalIdeographs() {
  // Filled once, on the first call, and kept for the rest of the run. By then the application
  // object that Qt's font classes need has to exist.
  static const QHash<char16_t, QChar> map = [] {
    QHash<char16_t, QChar> out;
    const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK TC")));
    auto glyph = [&](char16_t c) {
      const QList<quint32> g = font.glyphIndexesForString(QString(QChar(c)));
      return g.isEmpty() ? 0u : g.first();
    };
    // Ideographs are indexed by glyph first. Where several share a glyph, the lowest code point
    // wins; glyph 0 means the font lacks the character and would otherwise tie unrelated
    // characters together.
    QHash<quint32, QChar> byGlyph;
    for (char16_t c = 0x4E00; c <= 0x9FFF; ++c) {
      const quint32 g = glyph(c);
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

QString Ideographs(QString text) {
  const QHash<char16_t, QChar>& ideographs = RadicalIdeographs();
  // Characters outside the table fall back to themselves. The exchange is one for one, so the
  // length and layout of the text don't change.
  for (QChar& ch : text) ch = ideographs.value(ch.unicode(), ch);
  return text;
}

}  // namespace

QStringList PdfPages(const QString& pdf) {
  QString text =
      Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  text = Ideographs(text);
  QStringList pages = text.split(QLatin1Char('\f'));
  // A form feed ends each page, so "a\fb\f" splits into "a", "b" and an empty rest. Only that one
  // rest is dropped: a blank last page still counts. Empty output gives an empty list.
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

QString Squeezed(const QString& text) {
  // Without the Unicode option \s doesn't match the ideographic space U+3000, which therefore
  // stays in the text.
  return QString(text).remove(QRegularExpression(QStringLiteral("\\s")));
}

QString PdfPageSize(const QString& pdf) {
  const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Page size:\\s+(.*)")).match(info);
  // The dot stops at the line end, so only the rest of that line is captured. The result is empty
  // when there is no such line.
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

std::vector<PdfImage> PdfImageList(const QString& pdf) {
  const QStringList lines = Run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Two heading lines, then "page num type width height … x-ppi y-ppi size ratio".
  std::vector<PdfImage> out;
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Fields 0, 3, 4 and 12 are read below; shorter lines are passed over rather than indexed out
    // of range.
    if (f.size() < 14) continue;
    out.push_back({f[0].toInt(), f[3].toInt(), f[4].toInt(), f[12].toDouble()});
  }
  return out;
}

std::vector<PdfWordPage> PdfWords(const QString& pdf) {
  QXmlStreamReader xml(
      Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
  std::vector<PdfWordPage> pages;
  auto number = [&](const char* name) {
    return xml.attributes().value(QLatin1String(name)).toDouble();
  };
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("page")) {
      pages.push_back({QSizeF(number("width"), number("height")), {}});
    } else if (xml.name() == QLatin1String("word") && !pages.empty()) {
      // The box must be taken before readElementText, which moves the reader on to the end tag,
      // where the attributes are gone.
      const QRectF box(QPointF(number("xMin"), number("yMin")),
                       QPointF(number("xMax"), number("yMax")));
      pages.back().words.push_back({box, Ideographs(xml.readElementText())});
    }
  }
  if (xml.hasError()) ADD_FAILURE() << "pdftotext -bbox: " << qPrintable(xml.errorString());
  return pages;
}

// Tries each word that `text` starts with as the start of the flow and follows it greedily,
// without going back on a choice. Words are matched whole, so `text` must also end where a word
// ends. An empty `text` gives false.
bool HasFlowedText(const std::vector<PdfWordPage>& pages, const QString& text) {
  const QString wanted = Squeezed(text);
  // Tops and left edges less than this far apart count as equal: with a line at 100, a word at
  // 100.4 is on it and one at 112 is below it.
  constexpr double kSlack = 1;  // points
  enum class Order { LeftMost, TopMost };
  // The word of `page` accepted by `accept` that goes on with `wanted` from `at`.
  auto goesOn = [&](std::size_t page, qsizetype at, Order order,
                    auto&& accept) -> std::optional<std::size_t> {
    std::optional<std::size_t> best;
    const auto& words = pages[page].words;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const QString w = Squeezed(words[i].text);
      // An empty word is a prefix of anything and would let the loop below run on without moving
      // `at`.
      if (w.isEmpty() || !wanted.mid(at).startsWith(w) || !accept(words[i].box)) continue;
      const QRectF& b = words[i].box;
      if (!best || (order == Order::LeftMost ? b.left() < words[*best].box.left()
                                             : b.top() < words[*best].box.top()))
        best = i;
    }
    return best;
  };
  for (std::size_t startPage = 0; startPage < pages.size(); ++startPage) {
    for (const PdfWord& start : pages[startPage].words) {
      const QString first = Squeezed(start.text);
      if (first.isEmpty() || !wanted.startsWith(first)) continue;
      const double left = start.box.left();
      std::size_t page = startPage;
      QRectF line = start.box, last = start.box;
      qsizetype at = first.size();
      while (at < wanted.size()) {
        // First choice: the nearest matching word to the right of the last one. `line` stays the
        // first word of the current line, so small offsets don't add up along it.
        std::optional<std::size_t> next = goesOn(page, at, Order::LeftMost, [&](const QRectF& b) {
          return std::abs(b.top() - line.top()) < kSlack && b.left() >= last.right() - kSlack;
        });
        if (!next) {
          // Otherwise the flow wraps: the highest matching word further down whose left edge is
          // that of the start word.
          next = goesOn(page, at, Order::TopMost, [&](const QRectF& b) {
            return std::abs(b.left() - left) < kSlack && b.top() > line.top() + kSlack;
          });
          if (next) line = pages[page].words[*next].box;
        }
        if (!next && page + 1 < pages.size()) {
          // Last, the following page is tried. `page` moves on only when a word is found there,
          // and one step never skips a page.
          next = goesOn(page + 1, at, Order::TopMost,
                        [&](const QRectF& b) { return std::abs(b.left() - left) < kSlack; });
          if (next) line = pages[++page].words[*next].box;
        }
        if (!next) break;
        last = pages[page].words[*next].box;
        at += Squeezed(pages[page].words[*next].text).size();
      }
      if (at == wanted.size()) return true;
    }
  }
  return false;
}

}  // namespace hx::test
