#include "data/error_text.h"

#include "common/file_error.h"
#include "data/database_error.h"
#include "data/secrets.h"

namespace hx {
namespace {

// "<step>，<consequence>。" followed by a blank line; empty without a step.
QString Headline(const FailureContext& context) {
  if (context.step.isEmpty()) return {};
  QString line = context.step;
  if (!context.consequence.isEmpty()) line += QStringLiteral("，") + context.consequence;
  return line + QStringLiteral("。\n\n");
}

}  // namespace

QString ErrorText(const DatabaseError& e, const FailureContext& context) {
  // A driver may echo what it was given; the password never reaches the screen.
  QString text = Headline(context);
  if (!context.connectionString.isEmpty()) {
    text +=
        QStringLiteral("連線字串：") + MaskPassword(context.connectionString) + QLatin1Char('\n');
  }
  if (!e.sqlState().isEmpty()) text += QStringLiteral("SQLSTATE ") + e.sqlState() + u' ';
  if (e.nativeCode() != 0) text += QStringLiteral("(%1)").arg(e.nativeCode());
  if (!e.sqlState().isEmpty() || e.nativeCode() != 0) text += QLatin1Char('\n');
  return text + WithoutSecrets(e.message(), context.connectionString);
}

QString ErrorText(const FileError& e, const FailureContext& context) {
  QString text = QStringLiteral("無法讀取設定檔 %1：%2").arg(e.path(), e.reason());
  if (!context.consequence.isEmpty()) text += QStringLiteral("，") + context.consequence;
  return context.consequence.isEmpty() ? text : text + QStringLiteral("。");
}

QString ErrorText(const ResultSetMisuse& e) {
  return QStringLiteral("程式讀取資料集的方式有誤，請將此狀況告知系統人員：\n\n") + e.message();
}

}  // namespace hx
