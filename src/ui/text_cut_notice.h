#pragma once

#include <QString>

#include <functional>

class QLineEdit;

namespace hx {

// The status-line text when a field's length limit cut what the user put in: `cut`
// characters of a paste (or a drop), or typing into a field already holding its `limit`.
QString CutTextNotice(int cut, int limit, bool pasted);

// Calls `report` with CutTextNotice's text whenever the maxLength of `edit` cuts what the
// user types, pastes (keys, context menu, middle button), drops or commits from an input
// method. Lives as long as `edit`.
void ReportCutText(QLineEdit* edit, std::function<void(const QString&)> report);

}  // namespace hx
