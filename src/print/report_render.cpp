#include "print/report_render.h"

#include "common/atomic_file.h"
#include "common/file_error.h"

#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace hx::print {
namespace {

// The layout is drawn in millimetres of an A4 page's printable area, shrunk for a smaller page.
constexpr double kMargin = 12;
constexpr double kWidth = 210 - 2 * kMargin;
constexpr double kHeight = 297 - 2 * kMargin;
constexpr double kInfoTop = 12;    // the branch and date line under the title
constexpr double kInfoHeight = 6;  // that line when it takes one line
constexpr double kFootHeight = 8;
constexpr double kBodyBottom = kHeight - kFootHeight;
constexpr double kRosterRow = 7;
constexpr double kRosterPad = 1;  // each side of a roster cell, so columns never touch
constexpr double kPhotoDpi = 300;

// A text wrapped into a width once, drawn line by line so that a page can end between lines.
class Block {
 public:
  struct Line {
    double top, bottom;  // mm from the block's top
  };
  Block() = default;
  Block(std::shared_ptr<QTextLayout> layout, std::vector<Line> lines, double natural, double unit)
      : layout_(std::move(layout)), lines_(std::move(lines)), natural_(natural), unit_(unit) {}
  double height() const { return lines_.empty() ? 0 : lines_.back().bottom; }
  // Width of the longest line, in mm.
  double naturalWidth() const { return natural_; }
  const std::vector<Line>& lines() const { return lines_; }
  // The lines whose top lies in [from, to) mm of the block, with the block's top at `top`.
  void draw(QPainter& p, double left, double top, double from = 0, double to = 1e9) const {
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
      const Line& l = lines_[static_cast<std::size_t>(i)];
      if (l.top < from || l.top >= to) continue;
      layout_->lineAt(i).draw(&p, QPointF(left * unit_, top * unit_));
    }
  }

 private:
  std::shared_ptr<QTextLayout> layout_;
  std::vector<Line> lines_;
  double natural_ = 0;
  double unit_ = 1;
};

// Millimetres and points of the A4 design on the device.
class Canvas {
 public:
  Canvas(QPainter& p, QPagedPaintDevice& device) : p_(p), device_(device) {
    const QRectF paint = device.pageLayout().paintRectPixels(device.logicalDpiX());
    unit_ = paint.width() / kWidth;
    shrink_ = device.pageLayout().paintRect(QPageLayout::Millimeter).width() / kWidth;
  }
  double x(double mm) const { return mm * unit_; }
  QRectF rect(double l, double t, double w, double h) const { return {x(l), x(t), x(w), x(h)}; }
  QFont font(double points, bool bold = false) const {
    QFont f(QStringLiteral("Noto Sans CJK TC"));
    f.setPointSizeF(points * shrink_);
    f.setBold(bold);
    // Shaping puts the font's alternate digit forms into Latin runs ("A123"), glyphs that
    // Qt's PDF text map cannot name, so copied or searched text would lose the digits.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
  }
  // `text` wrapped into `width` mm: at word boundaries where there are any, else anywhere, so
  // no line is ever wider than its room; line breaks of multi-line fields kept.
  Block wrap(const QString& text, const QFont& font, double width,
             Qt::Alignment align = Qt::AlignLeft) const {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(shown, font, &device_);
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    std::vector<Block::Line> lines;
    double y = 0, natural = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLineWidth(x(width));
      line.setPosition(QPointF(0, y));
      lines.push_back({y / unit_, (y + line.height()) / unit_});
      natural = std::max(natural, line.naturalTextWidth() / unit_);
      y += line.height();
    }
    layout->endLayout();
    return Block(std::move(layout), std::move(lines), natural, unit_);
  }
  void hline(double t, double l = 0, double r = kWidth) {
    p_.drawLine(QPointF(x(l), x(t)), QPointF(x(r), x(t)));
  }
  QPainter& painter() { return p_; }

 private:
  QPainter& p_;
  QPagedPaintDevice& device_;
  double unit_ = 1;
  double shrink_ = 1;
};

// What every page repeats: the title, the branch (and the roster's filter) beside the printing
// date, a rule, and the page number at the foot. A long branch name wraps.
class PageFrame {
 public:
  PageFrame(Canvas& c, const Report& r) : c_(c) {
    title_ = c.wrap(ReportTitle(r.kind), c.font(16, true), kWidth, Qt::AlignHCenter);
    date_ = c.wrap(QStringLiteral("列印日期：") + r.printedOn, c.font(9), kWidth, Qt::AlignRight);
    QString line = QStringLiteral("分公司：") + r.branch;
    if (r.kind == Report::Kind::Roster) line += QStringLiteral("　狀態：") + r.filter;
    info_ = c.wrap(line, c.font(9), kWidth - date_.naturalWidth() - 4);
    infoHeight_ = std::max({kInfoHeight, info_.height(), date_.height()});
  }
  double ruleY() const { return kInfoTop + infoHeight_ + 1; }
  double bodyTop() const { return ruleY() + 2; }
  void paint(int page, int pages) {
    QPainter& p = c_.painter();
    title_.draw(p, 0, (10 - title_.height()) / 2);
    const double oneLine = (kInfoHeight - date_.height()) / 2;
    info_.draw(p, 0, kInfoTop + std::max(0.0, oneLine));
    date_.draw(p, 0, kInfoTop + std::max(0.0, oneLine));
    c_.hline(ruleY());
    const Block foot = c_.wrap(QStringLiteral("第 %1 頁 / 共 %2 頁").arg(page).arg(pages),
                               c_.font(9), kWidth, Qt::AlignHCenter);
    foot.draw(p, 0, kBodyBottom + 2 + (kFootHeight - 2 - foot.height()) / 2);
  }

 private:
  Canvas& c_;
  Block title_, date_, info_;
  double infoHeight_ = kInfoHeight;
};

// One row of a report: cells side by side, each a wrapped text at an offset from the row's top.
struct Cell {
  double left = 0, width = 0;
  Block text;
  double textLeft = 0, textTop = 0;  // from the cell's corner
  bool shaded = false;               // a card's label
};
struct Row {
  std::vector<Cell> cells;
  double width = kWidth;
  double height = 0;
  bool boxed = false;             // a card's row: framed cells
  QColor rule = Qt::transparent;  // the roster's line under the row
};

// The lowest point at or above `limit` (from the row's top) that cuts through no line of text.
double CutAbove(const Row& row, double limit) {
  double cut = limit;
  for (bool moved = true; moved;) {
    moved = false;
    for (const Cell& c : row.cells) {
      for (const Block::Line& l : c.text.lines()) {
        const double top = c.textTop + l.top, bottom = c.textTop + l.bottom;
        if (top < cut && cut < bottom) {
          cut = top;
          moved = true;
        }
      }
    }
  }
  return cut;
}

// The part [from, to) of a row, drawn at `y` on its page.
struct Piece {
  const Row* row;
  double from, to, y;
};

// A page of either report: its pieces of rows, and for a card what else it shows.
struct Page {
  std::vector<Piece> pieces;
  const EmployeeCard* card = nullptr;
  bool photo = false;
  std::optional<Block> note;  // a card continued from the page before, or nothing to print
};

// Fills pages from the top of the body down, a row moved whole to the next page when it fits
// there, otherwise split between two lines of its text.
class Pager {
 public:
  // Next pages keep `reserved` mm free at their top.
  Pager(std::vector<Page>& pages, double bodyTop, double reserved = 0)
      : pages_(pages), top_(bodyTop), reserved_(reserved) {
    pages_.emplace_back();
    y_ = top_;
  }
  double y() const { return y_; }
  // Index of the page being filled.
  std::size_t pageIndex() const { return pages_.size() - 1; }
  // Places `row`; `relayout` rebuilds the row when it moves to a next page (where a card has
  // no photo).
  void place(Row& row, const std::function<void(Row&)>& relayout = {}) {
    if (row.height > room() && !fresh_ && row.height <= kBodyBottom - top_ - reserved_) {
      newPage();
      if (relayout) relayout(row);
    }
    for (double from = 0; from < row.height;) {
      if (row.height - from <= room()) {
        add({&row, from, row.height, y_});
        return;
      }
      double cut = CutAbove(row, from + room());
      if (cut <= from) {
        if (!fresh_) {
          newPage();
          continue;
        }
        cut = from + room();  // a single line taller than a page
      }
      add({&row, from, cut, y_});
      from = cut;
      newPage();
    }
  }

 private:
  double room() const { return kBodyBottom - y_; }
  void add(const Piece& piece) {
    pages_.back().pieces.push_back(piece);
    y_ += piece.to - piece.from;
    fresh_ = false;
  }
  void newPage() {
    pages_.emplace_back();
    y_ = top_ + reserved_;
    fresh_ = true;
  }
  std::vector<Page>& pages_;
  double top_, reserved_;
  double y_ = 0;
  bool fresh_ = true;
};

void PaintPiece(Canvas& c, const Piece& piece) {
  QPainter& p = c.painter();
  const Row& row = *piece.row;
  const double h = piece.to - piece.from;
  if (row.boxed) {
    p.save();
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 0));
    for (const Cell& cell : row.cells) {
      const QRectF r = c.rect(cell.left, piece.y, cell.width, h);
      if (cell.shaded) p.fillRect(r, QColor(0xee, 0xee, 0xee));
      p.drawLine(r.topLeft(), r.bottomLeft());
    }
    p.setBrush(Qt::NoBrush);
    p.drawRect(c.rect(0, piece.y, row.width, h));
    p.restore();
  }
  for (const Cell& cell : row.cells) {
    cell.text.draw(p, cell.left + cell.textLeft, piece.y - piece.from + cell.textTop,
                   piece.from - cell.textTop, piece.to - cell.textTop);
  }
  if (row.rule.alpha() != 0 && piece.to >= row.height) {
    p.save();
    p.setPen(QPen(row.rule, 0));
    c.hline(piece.y + h, 0, row.width);
    p.restore();
  }
}

// The roster's columns; each cell wraps in its column.
struct Column {
  const char* header;
  double left, width;
};
constexpr Column kRosterColumns[] = {{"員工編號", 0, 22},  {"姓名", 22, 36},  {"職稱", 58, 36},
                                     {"到職日期", 94, 23}, {"狀態", 117, 20}, {"電話", 137, 49}};

Row RosterLine(Canvas& c, const QString (&texts)[6], bool header) {
  Row row;
  const QFont font = c.font(9, header);
  double tallest = 0;
  for (int k = 0; k < 6; ++k) {
    Cell cell;
    cell.left = kRosterColumns[k].left;
    cell.width = kRosterColumns[k].width;
    cell.textLeft = kRosterPad;
    cell.text = c.wrap(texts[k], font, cell.width - 2 * kRosterPad);
    tallest = std::max(tallest, cell.text.height());
    row.cells.push_back(std::move(cell));
  }
  row.height = std::max(kRosterRow, tallest + 2);
  for (Cell& cell : row.cells) cell.textTop = (row.height - cell.text.height()) / 2;
  row.rule = header ? QColor(Qt::black) : QColor(0xc0, 0xc0, 0xc0);
  return row;
}

void LayOutRoster(Canvas& c, const Report& r, double bodyTop, std::deque<Row>& rows,
                  std::vector<Page>& pages) {
  QString headers[6];
  for (int k = 0; k < 6; ++k) headers[k] = QString::fromUtf8(kRosterColumns[k].header);
  Row& header = rows.emplace_back(RosterLine(c, headers, true));
  Pager pager(pages, bodyTop + header.height);
  for (const RosterRow& e : r.roster) {
    const QString texts[6] = {e.empNo, e.name, e.jobTitle, e.arrival, e.status, e.tel};
    pager.place(rows.emplace_back(RosterLine(c, texts, false)));
  }
  if (!r.roster.empty()) rows.back().rule = Qt::black;
  Row& total = rows.emplace_back();
  Cell cell;
  cell.width = kWidth;
  cell.text = c.wrap(r.roster.empty() ? QStringLiteral("沒有符合條件的員工")
                                      : QStringLiteral("共 %1 人").arg(r.roster.size()),
                     c.font(9), kWidth, Qt::AlignRight);
  cell.textTop = 1 + (kRosterRow - cell.text.height()) / 2;
  total.height = kRosterRow + 1;
  total.cells.push_back(std::move(cell));
  pager.place(total);
  // The column headings on top of every page.
  for (Page& page : pages)
    page.pieces.insert(page.pieces.begin(), {&header, 0, header.height, bodyTop});
}

// The card: fields in framed cells, a wide field across the card, two narrow ones side by
// side; the photo at the top right of the card's first page, the rows beside it narrower.
constexpr double kPhotoW = 38, kPhotoH = 48, kPhotoGap = 3;
constexpr double kCardRow = 10, kCardPad = 1.5;

struct CardMetrics {
  double labelNatural = 0;  // the widest label, mm
  QFont label, value;
};

// The row of one wide field or up to two narrow ones, `width` mm wide.
Row CardRow(Canvas& c, const CardMetrics& m, const std::vector<const CardField*>& fields,
            double width) {
  Row row;
  row.boxed = true;
  row.width = width;
  const double cellWidth = fields[0]->wide ? width : width / 2;
  // Labels as wide as the widest needs, up to a share of the cell; a longer one wraps.
  const double labelWidth = std::min(m.labelNatural + 2 * kCardPad, cellWidth * 0.45);
  double tallest = 0;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const double left = static_cast<double>(k) * cellWidth;
    Cell label;
    label.left = left;
    label.width = labelWidth;
    label.shaded = true;
    label.textLeft = kCardPad;
    label.text =
        c.wrap(fields[k]->label + QStringLiteral("："), m.label, labelWidth - 2 * kCardPad);
    Cell value;
    value.left = left + labelWidth;
    value.width = cellWidth - labelWidth;
    value.textLeft = kCardPad;
    value.text = c.wrap(fields[k]->value, m.value, value.width - 2 * kCardPad);
    tallest = std::max({tallest, label.text.height(), value.text.height()});
    row.cells.push_back(std::move(label));
    row.cells.push_back(std::move(value));
  }
  if (fields.size() == 1 && !fields[0]->wide) {
    Cell empty;  // keeps the frame's grid for a lone narrow field
    empty.left = cellWidth;
    empty.width = cellWidth;
    row.cells.push_back(std::move(empty));
  }
  row.height = std::max(kCardRow, tallest + 2 * kCardPad);
  // In a row of one line the texts sit in its middle; beside a wrapped text, at its top.
  const bool oneLine = row.height == kCardRow;
  for (Cell& cell : row.cells)
    cell.textTop = oneLine ? (row.height - cell.text.height()) / 2 : kCardPad;
  return row;
}

void LayOutCards(Canvas& c, const Report& r, double bodyTop, std::deque<Row>& rows,
                 std::vector<Page>& pages) {
  if (r.cards.empty()) {
    pages.emplace_back();
    pages.back().note = c.wrap(QStringLiteral("沒有符合條件的員工"), c.font(10), kWidth);
    return;
  }
  CardMetrics m;
  m.label = c.font(9.5, true);
  m.value = c.font(10);
  for (const EmployeeCard& card : r.cards) {
    for (const CardField& f : card.fields) {
      m.labelNatural = std::max(
          m.labelNatural, c.wrap(f.label + QStringLiteral("："), m.label, kWidth).naturalWidth());
    }
  }
  for (const EmployeeCard& card : r.cards) {
    // A continued card says whose it is above its rows.
    const Block note =
        c.wrap(QStringLiteral("%1 %2（續）").arg(card.empNo, card.name), c.font(9), kWidth);
    Pager pager(pages, bodyTop, note.height() + 2);
    const std::size_t firstPage = pager.pageIndex();
    pages.back().card = &card;
    pages.back().photo = true;
    const double photoBottom = bodyTop + kPhotoH + kPhotoGap;
    auto widthAt = [&](double y) {
      return pager.pageIndex() == firstPage && y < photoBottom ? kWidth - kPhotoW - kPhotoGap
                                                               : kWidth;
    };
    for (std::size_t i = 0; i < card.fields.size();) {
      std::vector<const CardField*> group{&card.fields[i++]};
      if (!group[0]->wide && i < card.fields.size() && !card.fields[i].wide)
        group.push_back(&card.fields[i++]);
      Row& row = rows.emplace_back(CardRow(c, m, group, widthAt(pager.y())));
      pager.place(row, [&](Row& moved) { moved = CardRow(c, m, group, kWidth); });
    }
    for (std::size_t p = firstPage + 1; p < pages.size(); ++p) {
      pages[p].card = &card;
      pages[p].note = note;
    }
  }
}

// The photo scaled to the size it prints at, so a camera's full-size picture does not go into
// every card (or to the printer) as it is.
QImage PrintedPhoto(const QString& path, const QSizeF& frameMm) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return image;
  const QSize dots = (frameMm / 25.4 * kPhotoDpi).toSize();
  if (image.width() > dots.width() || image.height() > dots.height())
    image = image.scaled(dots, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

// The photo fitted into its frame, or the frame with a word on why there is none.
void Photo(Canvas& c, const QString& path, double l, double t, double w, double h) {
  QPainter& p = c.painter();
  const QRectF frame = c.rect(l, t, w, h);
  p.drawRect(frame);
  const QImage image = path.isEmpty() ? QImage() : PrintedPhoto(path, QSizeF(w, h));
  if (image.isNull()) {
    const Block why =
        c.wrap(path.isEmpty() ? QStringLiteral("照片") : QStringLiteral("無法讀取照片"), c.font(8),
               w - 2, Qt::AlignHCenter);
    why.draw(p, l + 1, t + (h - why.height()) / 2);
    return;
  }
  QSizeF size = image.size();
  size.scale(frame.size(), Qt::KeepAspectRatio);
  const QRectF target(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
  p.drawImage(target, image);
}

int Paint(QPainter& p, QPagedPaintDevice& device, const Report& r) {
  Canvas c(p, device);
  PageFrame frame(c, r);
  std::deque<Row> rows;
  std::vector<Page> pages;
  if (r.kind == Report::Kind::Roster) {
    LayOutRoster(c, r, frame.bodyTop(), rows, pages);
  } else {
    LayOutCards(c, r, frame.bodyTop(), rows, pages);
  }
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    const Page& page = pages[static_cast<std::size_t>(i)];
    if (i > 0) device.newPage();
    frame.paint(i + 1, count);
    if (page.note) page.note->draw(p, 0, frame.bodyTop());
    if (page.photo)
      Photo(c, page.card->photoPath, kWidth - kPhotoW, frame.bodyTop(), kPhotoW, kPhotoH);
    for (const Piece& piece : page.pieces) PaintPiece(c, piece);
  }
  return count;
}

}  // namespace

QStringList ReportEmployees(const Report& report) {
  QStringList out;
  if (report.kind == Report::Kind::Cards) {
    for (const EmployeeCard& c : report.cards) out << c.storedEmpNo;
  } else {
    for (const RosterRow& r : report.roster) out << r.storedEmpNo;
  }
  return out;
}

QString ReportTitle(Report::Kind kind) {
  return kind == Report::Kind::Roster ? QStringLiteral("員工名冊") : QStringLiteral("員工資料卡");
}

void SetUpPage(QPagedPaintDevice& device, Paper paper) {
  device.setPageSize(QPageSize(paper == Paper::A4 ? QPageSize::A4 : QPageSize::A5));
  device.setPageOrientation(QPageLayout::Portrait);
  // Scaled by the ratio of the paper widths, about 8.46 mm on A5, so that the printable area keeps
  // nearly the proportions of the A4 design.
  const double margin = paper == Paper::A4 ? kMargin : kMargin * 148.0 / 210.0;
  device.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
}

int RosterRowsPerPage() {
  // Under a one-line heading, the column headings and room for the total.
  const double bodyTop = kInfoTop + kInfoHeight + 1 + 2;
  return static_cast<int>((kBodyBottom - bodyTop - kRosterRow - (kRosterRow + 1)) / kRosterRow);
}

int PaintReport(QPagedPaintDevice& device, const Report& report) {
  QPainter p;
  if (!p.begin(&device)) return 0;
  const int pages = Paint(p, device, report);
  p.end();
  return pages;
}

bool WritePdf(const QString& path, Paper paper, const Report& report, QString* reason) {
  try {
    AtomicFile file(path);
    {
      QPdfWriter writer(&file.device());
      writer.setResolution(600);
      writer.setTitle(ReportTitle(report.kind));
      writer.setCreator(QStringLiteral("HX40210_2"));
      SetUpPage(writer, paper);
      if (PaintReport(writer, report) == 0) file.fail(QStringLiteral("無法繪製報表"));
    }
    file.commit();
    return true;
  } catch (const FileError& e) {
    if (reason) *reason = e.reason();
    return false;
  }
}

}  // namespace hx::print
