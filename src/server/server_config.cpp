/*
 * Reads a settings file into a name-to-value map in one pass and throws at the first problem, so a
 * caller never gets a partly read configuration. The permission check comes before any line is
 * parsed. Values stay plain text here; their meaning and ranges are left to the caller.
 */
#include "server/server_config.h"

#include <QFile>

#include <stdexcept>

#include <sys/stat.h>

namespace hx::server {
namespace {

[[noreturn]] void Fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

}  // namespace

ConfigFile ReadConfigFile(const QString& path, const QStringList& known) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Fail(QStringLiteral("cannot read the configuration file %1: %2").arg(path, file.errorString()));
  }
  // Checks the open handle, not the path, so the file examined is the file read even if the path
  // is replaced meanwhile.
  struct stat st {};
  if (::fstat(file.handle(), &st) != 0) Fail(QStringLiteral("cannot stat %1").arg(path));
  // One permission bit for others is enough to refuse: 0644 fails, 0640 passes. Group access is
  // accepted.
  if (st.st_mode & S_IRWXO) {
    Fail(QStringLiteral("the configuration file %1 is open to other users (mode %2); it holds the "
                        "database password: chmod 0640 it")
             .arg(path)
             .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
  }
  ConfigFile config;
  int number = 0;
  while (!file.atEnd()) {
    ++number;
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    // Only the first '=' separates, so a connection string may contain more of them: "database =
    // Driver=X;Database=Y" gives the value "Driver=X;Database=Y".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? QString() : line.left(eq).trimmed();
    // Catches both a line without '=' and one that starts with it.
    if (name.isEmpty()) {
      Fail(QStringLiteral("%1 line %2: expected name = value").arg(path).arg(number));
    }
    if (!known.contains(name)) {
      Fail(QStringLiteral("%1 line %2: unknown setting \"%3\"").arg(path).arg(number).arg(name));
    }
    // A repeated name overwrites the earlier value, so the last line wins. An empty value is
    // stored and still counts as set.
    config.values[name] = line.mid(eq + 1).trimmed();
  }
  return config;
}

}  // namespace hx::server
