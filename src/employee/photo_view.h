#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace hx {

// The employee photo: fitted inside its frame (picBase) from its natural size, measured on a
// hidden label (picTemp), and shown on imgPhoto. The picture file is read once per display.
class PhotoView {
 public:
  PhotoView(QWidget* frame, QLabel* image, QLabel* measure);

  // Fits and shows the picture at `path`; false, with the photo hidden, when it cannot be
  // read as a picture: no such file, no regular file, or not read within a moment.
  bool Show(const QString& path);
  void Clear();

 private:
  QWidget* frame_;
  QLabel* image_;
  QLabel* measure_;
};

}  // namespace hx
