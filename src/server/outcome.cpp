/*
 * Gives an error two forms: an encoded body for the client and a short summary for the log.
 * AuthFailure extends only the summary, after the body is encoded, so `why` stays out of the
 * reply.
 */
#include "server/outcome.h"

#include "data/wire_format.h"
#include "server/log_text.h"

namespace hx::server {

namespace {

// The unsigned cast shows a negative number as its 32 bits: -1 gives 0xFFFFFFFF, 10 gives
// 0x0000000A.
QString Hex(qint32 number) {
  return QStringLiteral("0x") +
         QString::number(static_cast<quint32>(number), 16).toUpper().rightJustified(8, u'0');
}

}  // namespace

Outcome ErrorOutcome(int status, qint32 number, const QString& description,
                     const QString& sqlState) {
  Outcome o;
  o.status = status;
  o.body = wire::EncodeError({number, description, sqlState});
  o.summary = QStringLiteral("error %1").arg(Hex(number));
  return o;
}

Outcome AuthFailure(const QString& description, const QString& why) {
  Outcome o = ErrorOutcome(403, wire::kErrAccessDenied, description);
  o.summary += QStringLiteral(" (") + why + QLatin1Char(')');
  o.authFailure = true;
  return o;
}

QString Printable(const QString& text, qsizetype max) {
  std::string out;
  AppendPrintable(out, text.toStdString(), static_cast<std::size_t>(max));
  return QString::fromStdString(out);
}

}  // namespace hx::server
