/*
 * Paints the icons in code on a 32 by 32 transparent canvas, so the coordinates are pixels in that
 * square. ToolbarIcon picks a drawing by an exact, case-sensitive key, TabIcon by page number;
 * both take a canvas, prepare the painter with Setup and lay shapes from back to front. Pen and
 * brush stay in force until changed, so the order of the calls decides each shape's colours.
 */
#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace hx {
namespace {

constexpr int kSize = 32;

QPixmap Canvas() {
  QPixmap pm(kSize, kSize);
  // A new pixmap's pixels are undefined until filled.
  pm.fill(Qt::transparent);
  return pm;
}

void Setup(QPainter& p, const QColor& pen, const QColor& brush) {
  p.setRenderHint(QPainter::Antialiasing);
  // The outline is centred on a shape's edge, so it reaches 1 pixel beyond the coordinates given.
  p.setPen(QPen(pen, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(brush);
}

void Arrow(QPainter& p, bool left) {
  QPolygonF a;
  if (left) {
    a << QPointF(6, 16) << QPointF(17, 6) << QPointF(17, 12) << QPointF(26, 12) << QPointF(26, 20)
      << QPointF(17, 20) << QPointF(17, 26);
  } else {
    // The left arrow mirrored by x -> 32 - x: the tip moves from 6 to 26, the head's base from 17
    // to 15. Change both lists together.
    a << QPointF(26, 16) << QPointF(15, 6) << QPointF(15, 12) << QPointF(6, 12) << QPointF(6, 20)
      << QPointF(15, 20) << QPointF(15, 26);
  }
  p.drawPolygon(a);
}

}  // namespace

QIcon ToolbarIcon(const QString& key) {
  QPixmap pm = Canvas();
  QPainter p(&pm);
  if (key == QLatin1String("Home")) {
    Setup(p, QColor(0x8a, 0x4b, 0x08), QColor(0xf4, 0xc4, 0x30));
    p.drawPolygon(QPolygonF() << QPointF(4, 16) << QPointF(16, 5) << QPointF(28, 16));
    p.drawRect(QRectF(8, 16, 16, 12));
    p.setBrush(QColor(0x8a, 0x4b, 0x08));
    p.drawRect(QRectF(14, 20, 5, 8));
  } else if (key == QLatin1String("Save")) {
    Setup(p, QColor(0x1f, 0x3a, 0x68), QColor(0x3f, 0x6f, 0xb5));
    p.drawRoundedRect(QRectF(5, 5, 22, 22), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 6, 14, 8));
    p.setBrush(QColor(0x1f, 0x3a, 0x68));
    p.drawRect(QRectF(11, 19, 10, 8));
  } else if (key == QLatin1String("Clear")) {
    Setup(p, QColor(0x44, 0x44, 0x44), Qt::white);
    p.drawPolygon(QPolygonF() << QPointF(7, 4) << QPointF(19, 4) << QPointF(25, 10)
                              << QPointF(25, 28) << QPointF(7, 28));
    p.setPen(QPen(QColor(0x1b, 0x8a, 0x2e), 3));
    p.drawLine(QPointF(16, 12), QPointF(16, 24));
    p.drawLine(QPointF(10, 18), QPointF(22, 18));
  } else if (key == QLatin1String("Delete")) {
    // Lines use the pen alone, so the brush does not matter here; Setup is still needed for
    // antialiasing.
    Setup(p, QColor(0xb0, 0x1c, 0x1c), Qt::NoBrush);
    p.setPen(QPen(QColor(0xc6, 0x28, 0x28), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(24, 24));
    p.drawLine(QPointF(24, 8), QPointF(8, 24));
  } else if (key == QLatin1String("Previous") || key == QLatin1String("Next")) {
    Setup(p, QColor(0x1f, 0x5f, 0x3a), QColor(0x4c, 0xaf, 0x50));
    Arrow(p, key == QLatin1String("Previous"));
  } else if (key == QLatin1String("Query")) {
    Setup(p, QColor(0x33, 0x33, 0x33), QColor(0xd6, 0xea, 0xf8));
    p.drawEllipse(QRectF(5, 5, 15, 15));
    p.setPen(QPen(QColor(0x5d, 0x40, 0x37), 4, Qt::SolidLine, Qt::RoundCap));
    // The handle starts on the lens's rim: centre 12.5, radius 7.5, so the 45 degree point is 12.5
    // + 7.5 * 0.71, about 18.
    p.drawLine(QPointF(18, 18), QPointF(27, 27));
  } else if (key == QLatin1String("Print")) {
    Setup(p, QColor(0x33, 0x33, 0x33), QColor(0x90, 0xa4, 0xae));
    p.drawRect(QRectF(4, 12, 24, 11));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 4, 14, 8));
    // Drawn after the body, which ends at y 23, so this sheet covers it from 19 down.
    p.drawRect(QRectF(9, 19, 14, 9));
  } else if (key == QLatin1String("History")) {
    Setup(p, QColor(0x33, 0x33, 0x33), QColor(0xff, 0xf3, 0xc4));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.drawLine(QPointF(16, 16), QPointF(16, 8));
    p.drawLine(QPointF(16, 16), QPointF(22, 19));
  } else if (key == QLatin1String("Example")) {
    Setup(p, QColor(0x6a, 0x1b, 0x9a), QColor(0xab, 0x47, 0xbc));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // The corners' mean x is (13 + 23 + 13) / 3, about 16.3, which makes the triangle look centred
    // in the circle.
    p.drawPolygon(QPolygonF() << QPointF(13, 10) << QPointF(23, 16) << QPointF(13, 22));
  } else if (key == QLatin1String("Help")) {
    Setup(p, QColor(0x0d, 0x47, 0xa1), QColor(0x19, 0x76, 0xd2));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    // A pixel size keeps the glyph in step with the fixed canvas; a point size would vary with the
    // resolution.
    f.setPixelSize(18);
    p.setFont(f);
    p.drawText(QRectF(4, 4, 24, 24), Qt::AlignCenter, QStringLiteral("?"));
  } else if (key == QLatin1String("End")) {
    Setup(p, QColor(0x4e, 0x34, 0x2e), QColor(0xa1, 0x88, 0x7f));
    p.drawRect(QRectF(5, 4, 14, 24));
    p.setBrush(QColor(0xe5, 0x39, 0x35));
    p.setPen(QPen(QColor(0xb7, 0x1c, 0x1c), 1));
    p.drawPolygon(QPolygonF() << QPointF(16, 12) << QPointF(24, 12) << QPointF(24, 8)
                              << QPointF(30, 16) << QPointF(24, 24) << QPointF(24, 20)
                              << QPointF(16, 20));
  }
  // An unknown key has drawn nothing and gives a fully transparent icon, not a null one.
  return QIcon(pm);
}

QIcon TabIcon(int page) {
  QPixmap pm = Canvas();
  QPainter p(&pm);
  // Every page number other than 0 takes the second picture.
  if (page == 0) {
    // An identity card.
    Setup(p, QColor(0x37, 0x47, 0x4f), QColor(0xec, 0xef, 0xf1));
    p.drawRoundedRect(QRectF(3, 7, 26, 18), 3, 3);
    p.setBrush(QColor(0x78, 0x90, 0x9c));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(7, 10, 7, 7));
    p.drawRoundedRect(QRectF(6, 17, 9, 5), 2, 2);
    // The filled shapes needed no outline, but lines are invisible without a pen, so one is set
    // again.
    p.setPen(QPen(QColor(0x78, 0x90, 0x9c), 2));
    p.drawLine(QPointF(18, 12), QPointF(26, 12));
    p.drawLine(QPointF(18, 17), QPointF(26, 17));
  } else {
    // An address book.
    Setup(p, QColor(0x4e, 0x34, 0x2e), QColor(0xff, 0xcc, 0x80));
    p.drawRoundedRect(QRectF(7, 4, 19, 24), 2, 2);
    // Same colour and width as Setup's pen, but with QPen's default square caps instead of round
    // ones.
    p.setPen(QPen(QColor(0x4e, 0x34, 0x2e), 2));
    for (int y : {9, 14, 19, 24}) p.drawLine(QPointF(5, y), QPointF(9, y));
    p.drawLine(QPointF(13, 11), QPointF(22, 11));
    p.drawLine(QPointF(13, 16), QPointF(22, 16));
  }
  return QIcon(pm);
}

}  // namespace hx
