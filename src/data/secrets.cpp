#include "data/secrets.h"

#include <QRegularExpression>

namespace hx {

// Values of the password keys of an ODBC connection string: key=value pairs separated by
// ';', a value optionally in braces (blanks before them allowed) with '}}' for '}'.
QStringList SecretValues(const QString& connectionString) {
  const QString& cs = connectionString;
  QStringList secrets;
  // An address's user information (http://user:password@host/) holds a password too.
  static const QRegularExpression userInfo(QStringLiteral("^\\s*https?://[^/?#@:]*:([^/?#@]+)@"),
                                           QRegularExpression::CaseInsensitiveOption);
  if (const auto m = userInfo.match(cs); m.hasMatch()) secrets << m.captured(1);
  const qsizetype n = cs.size();
  qsizetype i = 0;
  while (i < n) {
    const qsizetype eq = cs.indexOf(QLatin1Char('='), i);
    if (eq < 0) break;
    const qsizetype semi = cs.indexOf(QLatin1Char(';'), i);
    if (semi >= 0 && semi < eq) {  // a part without a value
      i = semi + 1;
      continue;
    }
    const QString key = cs.mid(i, eq - i).trimmed();
    qsizetype j = eq + 1;
    while (j < n && cs[j] == QLatin1Char(' ')) ++j;
    QString value;
    QString spelled;  // a braced value as written, with its doubled braces
    if (j < n && cs[j] == QLatin1Char('{')) {
      const qsizetype open = j;
      for (++j; j < n; ++j) {
        if (cs[j] == QLatin1Char('}')) {
          if (j + 1 < n && cs[j + 1] == QLatin1Char('}')) {
            value += QLatin1Char('}');
            ++j;
            continue;
          }
          break;
        }
        value += cs[j];
      }
      spelled = cs.mid(open + 1, j - open - 1);
      if (j < n) ++j;  // the closing brace
      const qsizetype end = cs.indexOf(QLatin1Char(';'), j);
      i = end < 0 ? n : end + 1;
    } else {
      const qsizetype end = cs.indexOf(QLatin1Char(';'), eq + 1);
      value = cs.mid(eq + 1, (end < 0 ? n : end) - eq - 1);
      i = end < 0 ? n : end + 1;
    }
    if ((key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
         key.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0) &&
        !value.isEmpty()) {
      secrets << value << value.trimmed();
      if (!spelled.isEmpty() && spelled != value) secrets << spelled;
    }
  }
  return secrets;
}

// A driver may echo the connection string in its message; it must not travel further.
QString WithoutSecrets(QString message, const QString& connectionString) {
  // An echoed connection string stays readable (it names the server or the file).
  const QString masked = MaskPassword(connectionString);
  if (!connectionString.isEmpty() && masked != connectionString) {
    message.replace(connectionString, masked);
  }
  for (const QString& secret : SecretValues(connectionString)) {
    if (!secret.isEmpty()) message.replace(secret, QStringLiteral("***"));
  }
  return message;
}

QString MaskPassword(const QString& connectionString) {
  QString masked = connectionString;
  for (const QString& secret : SecretValues(connectionString)) {
    if (!secret.isEmpty()) masked.replace(secret, QStringLiteral("***"));
  }
  return masked;
}

}  // namespace hx
