#include "print/report_render.h"

#include "common/atomic_file.h"
#include "common/file_error.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace hx::print {
namespace {

// The layout is drawn in millimetres of an A4 page's printable width.
constexpr double kMargin = 12;
constexpr double kWidth = 210 - 2 * kMargin;
constexpr double kHeight = 297 - 2 * kMargin;
constexpr double kHeadHeight = 24;
constexpr double kFootHeight = 8;
constexpr double kRosterRow = 7;

// Millimetres and points of the A4 design on the device, shrunk for a smaller page.
class Canvas {
 public:
  Canvas(QPainter& p, QPagedPaintDevice& device) : p_(p) {
    const QRectF paint = device.pageLayout().paintRectPixels(device.logicalDpiX());
    unit_ = paint.width() / kWidth;
    shrink_ = device.pageLayout().paintRect(QPageLayout::Millimeter).width() / kWidth;
  }
  double x(double mm) const { return mm * unit_; }
  QRectF rect(double l, double t, double w, double h) const { return {x(l), x(t), x(w), x(h)}; }
  void font(double points, bool bold = false) {
    QFont f(QStringLiteral("Noto Sans CJK TC"));
    f.setPointSizeF(points * shrink_);
    f.setBold(bold);
    // Shaping puts the font's alternate digit forms into Latin runs ("A123"), glyphs that
    // Qt's PDF text map cannot name, so copied or searched text would lose the digits.
    f.setStyleStrategy(QFont::PreferNoShaping);
    p_.setFont(f);
  }
  // Height in mm that `text` takes wrapped into `width` mm.
  double wrappedHeight(const QString& text, double width) const {
    const QRectF r = p_.boundingRect(rect(0, 0, width, 1000), Qt::TextWrapAnywhere, text);
    return r.height() / unit_;
  }
  void text(double l, double t, double w, double h, int flags, const QString& s) {
    p_.drawText(rect(l, t, w, h), flags, s);
  }
  // `s` cut to fit `w` mm, so a long value never runs into the next column.
  void cell(double l, double t, double w, double h, const QString& s) {
    const QFontMetricsF fm(p_.font(), p_.device());
    p_.drawText(rect(l, t, w, h), Qt::AlignVCenter | Qt::AlignLeft,
                fm.elidedText(s, Qt::ElideRight, x(w)));
  }
  void hline(double t, double l = 0, double r = kWidth) {
    p_.drawLine(QPointF(x(l), x(t)), QPointF(x(r), x(t)));
  }
  QPainter& painter() { return p_; }

 private:
  QPainter& p_;
  double unit_ = 1;
  double shrink_ = 1;
};

void Heading(Canvas& c, const Report& r, int page, int pages) {
  c.font(16, true);
  c.text(0, 0, kWidth, 10, Qt::AlignCenter, ReportTitle(r.kind));
  c.font(9);
  QString line = QStringLiteral("分公司：") + r.branch;
  if (r.kind == Report::Kind::Roster) line += QStringLiteral("　狀態：") + r.filter;
  c.text(0, 12, kWidth, 6, Qt::AlignLeft | Qt::AlignVCenter, line);
  c.text(0, 12, kWidth, 6, Qt::AlignRight | Qt::AlignVCenter,
         QStringLiteral("列印日期：") + r.printedOn);
  c.hline(19);
  c.text(0, kHeight - kFootHeight + 2, kWidth, kFootHeight - 2, Qt::AlignCenter,
         QStringLiteral("第 %1 頁 / 共 %2 頁").arg(page).arg(pages));
}

struct Column {
  const char* header;
  double left, width;
};
constexpr Column kRosterColumns[] = {{"員工編號", 0, 20},  {"姓名", 21, 34},  {"職稱", 56, 34},
                                     {"到職日期", 91, 24}, {"狀態", 116, 20}, {"電話", 137, 49}};

int PaintRoster(QPainter& p, QPagedPaintDevice& device, const Report& r) {
  Canvas c(p, device);
  const int perPage = RosterRowsPerPage();
  const int total = static_cast<int>(r.roster.size());
  const int pages = std::max(1, (total + perPage - 1) / perPage);
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) device.newPage();
    Heading(c, r, page, pages);
    c.font(9, true);
    double y = kHeadHeight - 3;
    for (const Column& col : kRosterColumns)
      c.cell(col.left, y, col.width, kRosterRow, QString::fromUtf8(col.header));
    c.hline(y + kRosterRow);
    y += kRosterRow;
    c.font(9);
    const int first = (page - 1) * perPage;
    for (int i = first; i < std::min(total, first + perPage); ++i) {
      const RosterRow& row = r.roster[static_cast<std::size_t>(i)];
      const QString cells[] = {row.empNo, row.name, row.jobTitle, row.arrival, row.status, row.tel};
      for (int k = 0; k < 6; ++k)
        c.cell(kRosterColumns[k].left, y, kRosterColumns[k].width, kRosterRow, cells[k]);
      y += kRosterRow;
    }
    if (page == pages) {
      c.hline(y);
      c.text(0, y + 1, kWidth, kRosterRow, Qt::AlignRight | Qt::AlignVCenter,
             total == 0 ? QStringLiteral("沒有符合條件的員工")
                        : QStringLiteral("共 %1 人").arg(total));
    }
  }
  return pages;
}

// The photo fitted into its frame, or the frame with a word on why there is none.
void Photo(Canvas& c, const QString& path, double l, double t, double w, double h) {
  QPainter& p = c.painter();
  const QRectF frame = c.rect(l, t, w, h);
  p.drawRect(frame);
  const QImage image = path.isEmpty() ? QImage() : QImage(path);
  if (image.isNull()) {
    c.font(8);
    c.text(l, t, w, h, Qt::AlignCenter,
           path.isEmpty() ? QStringLiteral("照片") : QStringLiteral("無法讀取照片"));
    return;
  }
  QSizeF size = image.size();
  size.scale(frame.size(), Qt::KeepAspectRatio);
  const QRectF target(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
  p.drawImage(target, image);
}

int PaintCards(QPainter& p, QPagedPaintDevice& device, const Report& r) {
  Canvas c(p, device);
  const int pages = std::max<int>(1, static_cast<int>(r.cards.size()));
  if (r.cards.empty()) {
    Heading(c, r, 1, 1);
    c.font(10);
    c.text(0, kHeadHeight, kWidth, 10, Qt::AlignLeft, QStringLiteral("沒有符合條件的員工"));
    return 1;
  }
  constexpr double kPhotoW = 36, kPhotoH = 45, kLabel = 33, kRow = 7.5;
  constexpr double kPairWidth = kWidth - kPhotoW - 4;
  const double photoBottom = kHeadHeight + kPhotoH;
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) device.newPage();
    const EmployeeCard& card = r.cards[static_cast<std::size_t>(page - 1)];
    Heading(c, r, page, pages);
    Photo(c, card.photoPath, kWidth - kPhotoW, kHeadHeight, kPhotoW, kPhotoH);

    double y = kHeadHeight;
    const auto& fields = card.fields;
    for (std::size_t i = 0; i < fields.size();) {
      const double width = y < photoBottom ? kPairWidth : kWidth;
      // A wide field, or a pair of narrow ones side by side.
      std::vector<const CardField*> row{&fields[i++]};
      if (!row[0]->wide && i < fields.size() && !fields[i].wide) row.push_back(&fields[i++]);
      const double cellWidth = row[0]->wide ? width : width / 2;
      c.font(9);
      double height = kRow;
      for (const CardField* f : row)
        height = std::max(height, c.wrappedHeight(f->value, cellWidth - kLabel) + 2);
      for (std::size_t k = 0; k < row.size(); ++k) {
        const double left = static_cast<double>(k) * cellWidth;
        c.font(9, true);
        c.text(left, y, kLabel, kRow, Qt::AlignLeft | Qt::AlignVCenter,
               row[k]->label + QStringLiteral("："));
        c.font(9);
        c.text(left + kLabel, y + (kRow - c.wrappedHeight(QStringLiteral("國"), 100)) / 2,
               cellWidth - kLabel, height, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
               row[k]->value);
      }
      y += height;
      c.painter().save();
      c.painter().setPen(QPen(Qt::lightGray, 0));
      c.hline(y, 0, width);
      c.painter().restore();
    }
  }
  return pages;
}

}  // namespace

QString ReportTitle(Report::Kind kind) {
  return kind == Report::Kind::Roster ? QStringLiteral("員工名冊") : QStringLiteral("員工資料卡");
}

void SetUpPage(QPagedPaintDevice& device, Paper paper) {
  device.setPageSize(QPageSize(paper == Paper::A4 ? QPageSize::A4 : QPageSize::A5));
  device.setPageOrientation(QPageLayout::Portrait);
  const double margin = paper == Paper::A4 ? kMargin : kMargin * 148.0 / 210.0;
  device.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
}

int RosterRowsPerPage() {
  return static_cast<int>((kHeight - kHeadHeight - kFootHeight - 2 * kRosterRow) / kRosterRow);
}

int PaintReport(QPagedPaintDevice& device, const Report& report) {
  QPainter p;
  if (!p.begin(&device)) return 0;
  const int pages = report.kind == Report::Kind::Roster ? PaintRoster(p, device, report)
                                                        : PaintCards(p, device, report);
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
