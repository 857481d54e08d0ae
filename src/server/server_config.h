#pragma once

#include <QString>
#include <QStringList>

#include <map>

namespace hx::server {

// The exit status of a start that can never succeed as configured (a refused setting or
// configuration file, a key file or certificate that cannot be read, a database that
// cannot be used): EX_CONFIG. The service unit does not start the server again after it
// (RestartPreventExitStatus=); any other failure (e.g. the port in use) exits with 1.
inline constexpr int kExitPermanent = 78;

// The server's configuration file: "name = value" lines, names as the long command-line
// options; blank lines and lines starting with # are skipped. The connection string with
// its password lives here, so the file must not be open to other users.
struct ConfigFile {
  std::map<QString, QString> values;
};

// Throws std::runtime_error naming the file and the line when the file cannot be read, is
// readable or writable by other users, has a line that is not "name = value", or names a
// setting not in `known`.
ConfigFile ReadConfigFile(const QString& path, const QStringList& known);

}  // namespace hx::server
