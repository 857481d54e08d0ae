#include "data/connection.h"

#include "data/database_error.h"
#include "data/odbc.h"
#include "data/pg_connection.h"
#include "data/sqlite_connection.h"

#include <QFileInfo>
#include <QList>

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace hx {
namespace {

// One key=value attribute of an ODBC connection string, with where it stands in the text.
struct Attribute {
  QString key;  // trimmed, as written
  QString value;
  qsizetype begin = 0;  // from the key to the end of its value, separator excluded
  qsizetype end = 0;
};

// ODBC's syntax: attributes separated by ';', a value in braces may hold ';' and '}}'.
QList<Attribute> ParseAttributes(const QString& text) {
  QList<Attribute> out;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const qsizetype begin = i;
    qsizetype eq = i;
    while (eq < n && text.at(eq) != QLatin1Char('=') && text.at(eq) != QLatin1Char(';')) ++eq;
    if (eq >= n || text.at(eq) == QLatin1Char(';')) {  // no value: skip the piece
      i = eq + 1;
      continue;
    }
    Attribute a;
    a.key = text.mid(begin, eq - begin).trimmed();
    qsizetype v = eq + 1;
    while (v < n && text.at(v) == QLatin1Char(' ')) ++v;
    if (v < n && text.at(v) == QLatin1Char('{')) {
      ++v;
      while (v < n) {
        if (text.at(v) == QLatin1Char('}')) {
          if (v + 1 < n && text.at(v + 1) == QLatin1Char('}')) {
            a.value += QLatin1Char('}');
            v += 2;
            continue;
          }
          ++v;
          break;
        }
        a.value += text.at(v++);
      }
      while (v < n && text.at(v) != QLatin1Char(';')) ++v;
    } else {
      const qsizetype start = v;
      while (v < n && text.at(v) != QLatin1Char(';')) ++v;
      a.value = text.mid(start, v - start).trimmed();
    }
    a.begin = begin;
    a.end = v;
    out << a;
    i = v + 1;
  }
  return out;
}

const Attribute* Find(const QList<Attribute>& attributes, QLatin1String key) {
  for (const Attribute& a : attributes) {
    if (a.key.compare(key, Qt::CaseInsensitive) == 0) return &a;
  }
  return nullptr;
}

QString Value(const QList<Attribute>& attributes, QLatin1String key) {
  const Attribute* a = Find(attributes, key);
  return a ? a->value : QString();
}

bool IsSqlite3Driver(const QString& driver) {
  return driver.compare(QLatin1String("SQLite3"), Qt::CaseInsensitive) == 0 ||
         QFileInfo(driver).fileName().startsWith(QLatin1String("libsqlite3odbc"));
}

int BusyTimeout(const QList<Attribute>& attributes) {
  for (QLatin1String key : {QLatin1String("BusyTimeout"), QLatin1String("Timeout")}) {
    const Attribute* a = Find(attributes, key);
    if (!a) continue;
    bool ok = false;
    const int ms = a->value.toInt(&ok);
    if (!ok || ms < 0) {
      throw DatabaseError(QStringLiteral("HY024"), 0,
                          QStringLiteral("連線字串的 %1 必須是毫秒數（0 以上的整數），而不是「%2」")
                              .arg(a->key, a->value));
    }
    return ms;
  }
  return kDefaultBusyTimeoutMs;
}

// The string for the SQLite3 ODBC driver: our own keys out, and the driver's options for
// the same rules as the native path (never create a file, the same busy time-out, WAL).
QString ForSqliteDriver(const QString& text, const QList<Attribute>& attributes, int busyMs) {
  QString out = text;
  for (qsizetype i = attributes.size() - 1; i >= 0; --i) {
    const Attribute& a = attributes.at(i);
    for (QLatin1String key :
         {QLatin1String("Backend"), QLatin1String("BusyTimeout"), QLatin1String("NoCreat"),
          QLatin1String("Timeout"), QLatin1String("JournalMode")}) {
      if (a.key.compare(key, Qt::CaseInsensitive) == 0) {
        const qsizetype end = a.end < out.size() ? a.end + 1 : a.end;  // with its ';'
        out.remove(a.begin, end - a.begin);
        break;
      }
    }
  }
  while (out.endsWith(QLatin1Char(';')) || out.endsWith(QLatin1Char(' '))) out.chop(1);
  // The driver waits about twice its Timeout before it reports the lock (measured), and
  // takes 0 for "wait for ever"; halved, the wait matches the native path's.
  const int driverTimeout = std::max(1, (busyMs + 1) / 2);
  return out + QStringLiteral(";NoCreat=1;Timeout=%1;JournalMode=WAL").arg(driverTimeout);
}

// The psqlodbc Unicode driver, by its name in odbcinst.ini or by its library.
bool IsPostgreSqlDriver(const QString& driver) {
  return driver.compare(QLatin1String("PostgreSQL Unicode"), Qt::CaseInsensitive) == 0 ||
         QFileInfo(driver).fileName().startsWith(QLatin1String("psqlodbcw"));
}

// The keys libpq is given for a PostgreSQL string (psqlodbc's names and aliases for them);
// nullopt names the first other key: one of the driver's own options, which stays with it.
std::optional<pg::Settings> PostgreSqlSettings(const QList<Attribute>& attributes,
                                               QString* otherKey) {
  pg::Settings s;
  const struct {
    const char* key;
    QString pg::Settings::*field;
  } kKeys[] = {
      {"Server", &pg::Settings::host},     {"Servername", &pg::Settings::host},
      {"Port", &pg::Settings::port},       {"Database", &pg::Settings::database},
      {"Uid", &pg::Settings::user},        {"Username", &pg::Settings::user},
      {"Pwd", &pg::Settings::password},    {"Password", &pg::Settings::password},
      {"SSLmode", &pg::Settings::sslMode},
  };
  for (const Attribute& a : attributes) {
    if (a.key.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0 ||
        a.key.compare(QLatin1String("Backend"), Qt::CaseInsensitive) == 0) {
      continue;
    }
    bool known = false;
    for (const auto& k : kKeys) {
      if (a.key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0) {
        s.*k.field = a.value;
        known = true;
        break;
      }
    }
    if (!known) {
      *otherKey = a.key;
      return std::nullopt;
    }
  }
  return s;
}

}  // namespace

void Connection::resultTooLarge() const {
  throw DatabaseError(QStringLiteral("HY000"), kResultTooLarge,
                      QStringLiteral("查詢結果超過 %1 位元組的上限").arg(maxBytes_));
}

void Connection::cellTooLarge() const {
  throw DatabaseError(QStringLiteral("HY000"), kCellTooLarge,
                      QStringLiteral("查詢結果有一格超過 %1 位元組的上限").arg(maxCellBytes_));
}

bool ServedByLibpq(const QString& connectionString) {
  const QList<Attribute> attributes = ParseAttributes(connectionString);
  if (Value(attributes, QLatin1String("Backend"))
          .compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0) {
    return false;
  }
  QString otherKey;
  return IsPostgreSqlDriver(Value(attributes, QLatin1String("Driver"))) &&
         PostgreSqlSettings(attributes, &otherKey).has_value();
}

std::unique_ptr<Connection> OpenConnection(const QString& connectionString) {
  const QList<Attribute> attributes = ParseAttributes(connectionString);
  const QString backend = Value(attributes, QLatin1String("Backend"));
  const bool odbcChosen = backend.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0;
  const bool nativeChosen = backend.compare(QLatin1String("Native"), Qt::CaseInsensitive) == 0;
  if (!backend.isEmpty() && !odbcChosen && !nativeChosen) {
    throw DatabaseError(
        QStringLiteral("HY024"), 0,
        QStringLiteral("連線字串的 Backend 只能是 Native 或 ODBC，而不是「%1」").arg(backend));
  }
  const QString driver = Value(attributes, QLatin1String("Driver"));
  // PostgreSQL through libpq, unless the string names a DSN or an option of the driver's
  // (those are the driver's to honour) or says Backend=ODBC.
  if (IsPostgreSqlDriver(driver) && !odbcChosen) {
    QString otherKey;
    if (const auto settings = PostgreSqlSettings(attributes, &otherKey)) {
      return std::make_unique<pg::Connection>(*settings, connectionString);
    }
    if (nativeChosen) {
      throw DatabaseError(
          QStringLiteral("HY024"), 0,
          QStringLiteral("Backend=Native 不支援連線字串的 %1（只有 ODBC 驅動程式認得）")
              .arg(otherKey));
    }
  }
  if (!IsSqlite3Driver(driver)) {
    if (nativeChosen && !IsPostgreSqlDriver(driver)) {
      throw DatabaseError(
          QStringLiteral("HY024"), 0,
          QStringLiteral("Backend=Native 只適用於 Driver=SQLite3 或 Driver=PostgreSQL Unicode"));
    }
    return std::make_unique<odbc::Connection>(connectionString);
  }

  const QString database = Value(attributes, QLatin1String("Database"));
  const int busyMs = BusyTimeout(attributes);
  if (!odbcChosen) {
    return std::make_unique<sqlite::Connection>(database, busyMs,
                                                Value(attributes, QLatin1String("DSN")));
  }
  // The driver's own refusal ("connect failed") does not say which file is missing.
  if (database != QLatin1String(":memory:") && !database.isEmpty() &&
      !QFileInfo::exists(database)) {
    throw DatabaseError(QStringLiteral("08001"), SQLITE_CANTOPEN,
                        QStringLiteral("資料庫檔案不存在：%1").arg(database));
  }
  QString text = ForSqliteDriver(connectionString, attributes, busyMs);
  if (database != QLatin1String(":memory:") && !database.isEmpty() && !sqlite::Writable(database)) {
    // Read only, as the native layer opens it; the driver takes a URI for its file.
    const QList<Attribute> driverAttributes = ParseAttributes(text);
    const Attribute* a = Find(driverAttributes, QLatin1String("Database"));
    // The driver takes no braces; a URI holds no ';' once it is escaped.
    QString uri = QString::fromLatin1(sqlite::ReadOnlyUri(database));
    uri.replace(QLatin1Char(';'), QStringLiteral("%3B"));
    text.replace(a->begin, a->end - a->begin, QStringLiteral("Database=") + uri);
  }
  return std::make_unique<odbc::Connection>(text);
}

std::optional<QString> ConnectionAttribute(const QString& connectionString, QLatin1String key) {
  const QList<Attribute> attributes = ParseAttributes(connectionString);
  if (const Attribute* a = Find(attributes, key)) return a->value;
  return std::nullopt;
}

QString WithCredentials(const QString& connectionString, const QString& user,
                        const QString& password) {
  QString base = connectionString;
  const QList<Attribute> attributes = ParseAttributes(base);
  for (qsizetype i = attributes.size() - 1; i >= 0; --i) {
    const Attribute& a = attributes.at(i);
    for (QLatin1String key :
         {QLatin1String("UID"), QLatin1String("USERNAME"), QLatin1String("USER"),
          QLatin1String("PWD"), QLatin1String("PASSWORD")}) {
      if (a.key.compare(key, Qt::CaseInsensitive) == 0) {
        const qsizetype end = a.end < base.size() ? a.end + 1 : a.end;  // with its ';'
        base.remove(a.begin, end - a.begin);
        break;
      }
    }
  }
  while (base.endsWith(QLatin1Char(';')) || base.endsWith(QLatin1Char(' '))) base.chop(1);
  // Room for every character doubled: appending then never moves the buffer.
  QString out;
  out.reserve(base.size() + 2 * (user.size() + password.size()) + 16);
  auto appendBraced = [&out](const QString& value) {
    out += QLatin1Char('{');
    for (const QChar c : value) {
      out += c;
      if (c == QLatin1Char('}')) out += c;
    }
    out += QLatin1Char('}');
  };
  out += base;
  if (!out.isEmpty()) out += QLatin1Char(';');
  out += QLatin1String("UID=");
  // psqlodbc takes braces around UID as part of the name (around PWD it reads them): a
  // name is braced only when it could not stand without.
  const bool plain = !user.contains(QLatin1Char(';')) && !user.contains(QLatin1Char('{')) &&
                     !user.contains(QLatin1Char('}')) && user.trimmed() == user;
  if (plain) {
    out += user;
  } else {
    appendBraced(user);
  }
  out += QLatin1String(";PWD=");
  appendBraced(password);
  return out;
}

QString SqliteDatabaseFile(const QString& connectionString) {
  const QList<Attribute> attributes = ParseAttributes(connectionString);
  if (!IsSqlite3Driver(Value(attributes, QLatin1String("Driver")))) return {};
  const QString database = Value(attributes, QLatin1String("Database"));
  return database == QLatin1String(":memory:") ? QString() : database;
}

}  // namespace hx
