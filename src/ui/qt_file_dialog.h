#pragma once

#include "common/file_dialog.h"

namespace hx {

// File dialogs as modal Qt file dialogs.
class QtFileDialogService : public FileDialogService {
 public:
  std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request) override;
  std::optional<QString> saveFile(QWidget* parent, const SaveFileRequest& request) override;
};

}  // namespace hx
