#include "employee/photo_view.h"

#include "common/picture_file.h"
#include "employee/employee_logic.h"
#include "layout/twips.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace hx {

PhotoView::PhotoView(QWidget* frame, QLabel* image, QLabel* measure)
    : frame_(frame), image_(image), measure_(measure) {}

bool PhotoView::Show(const QString& path) {
  image_->hide();
  measure_->hide();
  // Never read on this thread: a path may name a FIFO or a share that does not answer.
  const std::optional<QByteArray> bytes = ReadPictureFile(path);
  QImage picture;
  if (bytes) picture.loadFromData(*bytes);
  if (picture.isNull()) {
    measure_->clear();
    return false;
  }
  const QPixmap pixmap = QPixmap::fromImage(picture);
  measure_->setPixmap(pixmap);
  const QRectF at = TwipsGeometry(measure_);
  SetTwipsGeometry(measure_, at.left(), at.top(), picture.width() * TwipsPerPixelX(measure_),
                   picture.height() * TwipsPerPixelY(measure_));
  // The frame's current room, which follows window resizing.
  const QRectF room = TwipsGeometry(frame_);
  const QRectF natural = TwipsGeometry(measure_);
  const employee::PhotoPlacement fit =
      employee::FitPhoto(room.width(), room.height(), natural.width(), natural.height());
  SetTwipsGeometry(image_, fit.left, fit.top, fit.width, fit.height);
  image_->setPixmap(pixmap);
  image_->show();
  return true;
}

void PhotoView::Clear() { image_->clear(); }

}  // namespace hx
