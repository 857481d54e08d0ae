#pragma once

#include "common/file_dialog.h"

#include <deque>
#include <optional>
#include <vector>

namespace hx::test {

// Answers file-save dialogs from a script (Cancel when the script is empty) and records what
// they were asked; a file-open dialog chooses nothing. Installs itself for its lifetime.
class ScriptedSaveDialogs : public FileDialogService {
 public:
  ScriptedSaveDialogs() { SetFileDialogService(this); }
  ~ScriptedSaveDialogs() override { SetFileDialogService(nullptr); }
  std::optional<QString> openFile(QWidget*, const OpenFileRequest&) override {
    return std::nullopt;
  }
  std::optional<QString> saveFile(QWidget*, const SaveFileRequest& request) override {
    asked.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<QString> a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::optional<QString>> answers;
  std::vector<SaveFileRequest> asked;
};

// Answers file-open dialogs from a script (Cancel when the script is empty) and records what
// they were asked. Installs itself for its lifetime.
class ScriptedOpenDialogs : public FileDialogService {
 public:
  ScriptedOpenDialogs() { SetFileDialogService(this); }
  ~ScriptedOpenDialogs() override { SetFileDialogService(nullptr); }
  std::optional<QString> openFile(QWidget*, const OpenFileRequest& request) override {
    asked.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<QString> a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::optional<QString>> answers;
  std::vector<OpenFileRequest> asked;
};

}  // namespace hx::test
