// Both windows' reads on PostgreSQL, through the gateway on each PostgreSQL layer (libpq,
// and the psqlodbc driver with Backend=ODBC), against libpq itself in the same process:
// PQexec of the same statement and every cell read as text. Each round times every
// contender in turn; the ratios are medians of the rounds' own ratios, with their spread.
//   scripts/test-postgresql.sh BUILD_DIR -- BUILD_DIR/bin/pg_bench [runs] [employees...]
// (default 9 rounds at 10000 and 100000 employees). HX_TEST_PG names the server.

#include "common/dates.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "employee/employee_logic.h"
#include "query/frm_hx40211.h"
#include "query/query_logic.h"
#include "ui/form_parts.h"
#include "ui/result_grid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTableView>
#include <QWidget>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Linear interpolation between the two nearest ranks. With 4 values and q = 0.5, `at` is 1.5 and
// the result lies halfway between the second and third smallest; with 9 values and q = 0.25, `at`
// is 2 and the third smallest is returned as it is. The vector comes by value, so sorting leaves
// the caller's round order intact. It must not be empty, since size() - 1 would wrap.
double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  // Clamped so that q = 1, or a single value, does not index past the end.
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// HX_TEST_PG, key by key.
QHash<QString, QString> Settings() {
  QHash<QString, QString> s;
  for (const QString& pair :
       qEnvironmentVariable("HX_TEST_PG")
           .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(u'=');
    // Splits at the first '=', so a value may itself contain one. Words without a key or without
    // '=' are dropped, and a repeated key keeps its last value.
    if (eq > 0) s.insert(pair.left(eq), pair.mid(eq + 1));
  }
  return s;
}

// libpq takes the last of a repeated keyword, so the dbname appended here wins over one in
// HX_TEST_PG.
std::string ConnInfo(const QString& database) {
  return (qEnvironmentVariable("HX_TEST_PG") + QStringLiteral(" dbname=") + database).toStdString();
}

QString ConnectionString(const QString& database, bool odbc) {
  const QHash<QString, QString> s = Settings();
  // One arg() call fills all five places in a single pass, so a '%' sequence inside a value is not
  // substituted again. The two gateways' strings differ only in the Backend suffix.
  return QStringLiteral("Driver=PostgreSQL Unicode;Server=%1;Port=%2;Database=%3;Uid=%4;Pwd=%5")
             .arg(s.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")),
                  s.value(QStringLiteral("port"), QStringLiteral("5432")), database,
                  s.value(QStringLiteral("user")), s.value(QStringLiteral("password"))) +
         (odbc ? QStringLiteral(";Backend=ODBC") : QString());
}

// Runs one or more statements. For a string of several, PQexec stops at the first failure and
// returns the last result it got, so checking that one result covers them all.
void Exec(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  // Copied before PQclear, because the message belongs to the result.
  const std::string error = PQresultErrorMessage(r);
  PQclear(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(error);
}

// A database of the benchmark's own: the schema and a branch of `employees`, one in ten
// off the books.
class Database {
 public:
  // Works over two connections: the first, to the postgres database, creates the new one, and the
  // second loads the schema and rows into it. The process id and size in the name keep parallel
  // runs and the sizes of one run apart.
  explicit Database(long employees)
      : name_(QStringLiteral("hx_pg_bench_%1_%2")
                  .arg(QCoreApplication::applicationPid())
                  .arg(employees)) {
    PGconn* admin = PQconnectdb(ConnInfo(QStringLiteral("postgres")).c_str());
    if (PQstatus(admin) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(admin));
    // Sent alone because CREATE DATABASE cannot run inside a transaction block, which a string of
    // several statements would form. template0 accepts an encoding that differs from the server's
    // default.
    Exec(admin, "CREATE DATABASE " + name_.toStdString() + " TEMPLATE template0 ENCODING 'UTF8'");
    PQfinish(admin);
    QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.postgresql.sql"));
    if (!schema.open(QIODevice::ReadOnly)) throw std::runtime_error("no schema");
    PGconn* c = PQconnectdb(ConnInfo(name_).c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    Exec(c, schema.readAll().toStdString());
    // Every column is computed from i, so each run gets the same rows. For i = 10: number 010010,
    // job 02, status 2, arrival 20001111, leaving 20211115. lpad also truncates, hence greatest():
    // 12345 stays whole as 0112345. Days stay within 1 to 28, valid in every month. ANALYZE gives
    // the planner statistics before anything is timed.
    Exec(c,
         "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
         "INSERT INTO HXC08 VALUES ('01', '經理'), ('02', '專員'), ('03', '助理');"
         "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, NAME_ENG, ID_NO, JOB_TITLE, STATUS_CODE,"
         " ARRI_DATE, OFF_DATE, BIRTH_DATE, ADDR_DOMI)"
         " SELECT '01', '01' || lpad(i::text, greatest(4, length(i::text)), '0'),"
         " (ARRAY['陳','林','黃','張','李','王','吳','劉','蔡','楊'])[i % 10 + 1] || '員工' || i,"
         " 'Employee ' || i, 'A1' || (10000000 + i), '0' || (1 + i % 3),"
         " CASE WHEN i % 10 = 0 THEN '2' ELSE '1' END,"
         " lpad((1990 + i % 30)::text, 4, '0') || lpad((1 + i % 12)::text, 2, '0') ||"
         " lpad((1 + i % 28)::text, 2, '0'),"
         " CASE WHEN i % 10 = 0 THEN '2021' || lpad((1 + i % 12)::text, 2, '0') || '15' END,"
         " '19800101', '臺北市中正區重慶南路'"
         " FROM generate_series(1, " +
             std::to_string(employees) + ") AS i; ANALYZE HXM01;");
    PQfinish(c);
  }
  // Connects to the postgres database because a session cannot drop the database it is in. FORCE
  // ends sessions still open there. Errors are ignored, so nothing is thrown during unwinding.
  ~Database() {
    PGconn* admin = PQconnectdb(ConnInfo(QStringLiteral("postgres")).c_str());
    if (PQstatus(admin) == CONNECTION_OK) {
      PQclear(PQexec(admin,
                     ("DROP DATABASE IF EXISTS " + name_.toStdString() + " WITH (FORCE)").c_str()));
    }
    PQfinish(admin);
  }
  // A copy would drop the same database while the other object still used it.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  const QString& name() const { return name_; }

 private:
  QString name_;
};

QString ListSql() { return hx::employee::EmployeeListSql(QStringLiteral("01"), true, true); }
QString QuerySql() {
  hx::query::QueryCriteria c;
  c.branch = QStringLiteral("01");
  c.onDuty = true;
  c.offDuty = true;
  return hx::query::EmployeeQuerySql(c);
}

// The anchor: the statement through libpq, every cell read as text.
double Libpq(PGconn* c, const QByteArray& sql, long& rows) {
  // The clock runs from sending the statement to freeing the result, the same span that Layer
  // times up to ReleaseResult.
  const auto start = Clock::now();
  PGresult* r = PQexec(c, sql.constData());
  if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r));
  const int n = PQntuples(r), columns = PQnfields(r);
  size_t bytes = 0;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < columns; ++k) {
      if (PQgetisnull(r, i, k)) continue;
      // PQgetlength alone would not touch the cell's text, so its first byte is read too. A cell
      // "AB" adds 2, an empty one adds 1, and a NULL is skipped.
      bytes += static_cast<size_t>(PQgetlength(r, i, k)) + (PQgetvalue(r, i, k)[0] == '\0');
    }
  }
  PQclear(r);
  const double ms = Since(start);
  // Using the sum here keeps the read loop from being optimised away. It changes the count only
  // when no bytes were added.
  rows = n + static_cast<long>(bytes == 0);
  return ms;
}

// The gateway's read of the same statement, every cell read as text (its UTF-8).
double Layer(hx::Gateway& g, const QString& sql, long& rows) {
  const auto start = Clock::now();
  g.OpenQuery(sql);
  const hx::ResultSet& rs = g.SharedResult();
  size_t bytes = 0;
  for (int i = 0; i < rs.recordCount(); ++i) {
    for (int k = 0; k < rs.columnCount(); ++k) {
      if (const auto v = rs.utf8(i, k)) bytes += v->size();
    }
  }
  // Counted before ReleaseResult, as rs refers to the gateway's result.
  rows = rs.recordCount() + static_cast<long>(bytes == 0);
  g.ReleaseResult();
  return Since(start);
}

// The list the way LoadEmployeeList reads it (the grid's three cells, trimmed).
double List(hx::Gateway& g, long& rows) {
  const auto start = Clock::now();
  g.OpenQuery(ListSql());
  hx::ResultSet& rs = g.SharedResult();
  rows = rs.recordCount();
  long chars = 0;
  // Walks the cursor and builds trimmed strings, unlike Layer, which indexes every cell as UTF-8.
  // Only three columns are read, so its time includes conversion work but fewer cells.
  for (; !rs.eof(); rs.moveNext()) {
    for (int c = 0; c < 3; ++c) {
      const auto v = rs.value(c);
      chars += v ? hx::TrimValue(*v).size() : 0;
    }
  }
  g.ReleaseResult();
  rows += chars == 0;
  return Since(start);
}

int Run(long employees, int runs) {
  // Declared before the gateways so that it is destroyed after them, when their use of the
  // database is over.
  const Database db(employees);
  hx::Gateway native, odbc;
  native.OpenDirect(ConnectionString(db.name(), false));
  odbc.OpenDirect(ConnectionString(db.name(), true));
  PGconn* raw = PQconnectdb(ConnInfo(db.name()).c_str());
  if (PQstatus(raw) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(raw));
  // Converted once, outside the clock, so the anchor's times hold no string building.
  const QByteArray listSql = ListSql().toUtf8(), querySql = QuerySql().toUtf8();

  // The query window's own grid: the result handed to its model, the columns fitted.
  QWidget host;
  QTableView* view = hx::MakeFormatGrid(&host, hx::query::ResultFormat(), hx::QueryResultColumns());
  auto* model = static_cast<hx::ResultGridModel*>(view->model());
  // Times the query, the move into the model and the column fitting. The model is cleared after
  // the clock is read, so each round starts from an empty grid and freeing the rows is not
  // counted.
  const auto grid = [&](hx::Gateway& g) {
    const auto start = Clock::now();
    g.OpenQuery(QuerySql());
    model->setResult(std::move(g.SharedResult()));
    g.ReleaseResult();
    hx::FitColumnsToCells(view, *model);
    const double ms = Since(start);
    model->clear();
    return ms;
  };

  // `rows` is set only by the first native list read and is printed below; the other reads
  // overwrite `check`.
  long rows = 0, check = 0;
  // The order must match the entries of t[] below, and the ratios table refers to these positions
  // by index.
  const char* const keys[] = {"list_read_native",   "list_read_odbc",   "list_read_libpq",
                              "list_window_native", "list_window_odbc", "query_read_native",
                              "query_read_odbc",    "query_read_libpq", "query_grid_native",
                              "query_grid_odbc"};
  std::vector<std::vector<double>> times(std::size(keys));
  // One pass more than `runs`: for 9 runs there are 10 passes, of which 9 are kept.
  for (int r = 0; r <= runs; ++r) {  // round 0 warms the caches
    // Entries in a braced list are evaluated left to right, so the contenders run one after
    // another in the order written.
    const double t[] = {Layer(native, ListSql(), rows),
                        Layer(odbc, ListSql(), check),
                        Libpq(raw, listSql, check),
                        List(native, check),
                        List(odbc, check),
                        Layer(native, QuerySql(), check),
                        Layer(odbc, QuerySql(), check),
                        Libpq(raw, querySql, check),
                        grid(native),
                        grid(odbc)};
    if (r == 0) continue;
    for (size_t k = 0; k < std::size(keys); ++k) times[k].push_back(t[k]);
  }
  PQfinish(raw);

  std::printf("\n%ld employees (%ld rows listed), %d rounds; ms medians\n", employees, rows, runs);
  for (size_t k = 0; k < std::size(keys); ++k) {
    std::printf("key %s_%ld %.2f\n", keys[k], employees, Quantile(times[k], 0.5));
  }
  // Ratios to the anchor, round by round: median [lowest quartile, highest quartile].
  const struct {
    const char* name;
    size_t contender, anchor;
  } ratios[] = {
      {"list read, libpq layer / libpq", 0, 2},
      {"list read, ODBC layer / libpq", 1, 2},
      {"list as the window reads it, libpq layer / libpq", 3, 2},
      {"list as the window reads it, ODBC layer / libpq", 4, 2},
      {"query read, libpq layer / libpq", 5, 7},
      {"query read, ODBC layer / libpq", 6, 7},
      {"query into its grid, libpq layer / libpq", 8, 7},
      {"query into its grid, ODBC layer / libpq", 9, 7},
  };
  for (const auto& q : ratios) {
    std::vector<double> v;
    // Divides times from the same round, so a slow spell that hits both largely cancels. Contender
    // times 10, 20, 30 over anchors 10, 10, 20 give 1, 2 and 1.5, median 1.5, whereas dividing the
    // medians would give 2.
    for (int r = 0; r < runs; ++r) v.push_back(times[q.contender][r] / times[q.anchor][r]);
    std::printf("%-50s %.2fx [%.2f-%.2f]\n", q.name, Quantile(v, 0.5), Quantile(v, 0.25),
                Quantile(v, 0.75));
  }
  // Shows this size's figures before the next, longer run when the output is piped.
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("HX_TEST_PG")) {
    std::fprintf(stderr, "pg_bench: HX_TEST_PG names no server (see scripts/test-postgresql.sh)\n");
    return 2;
  }
  // The grid needs a QApplication but no display; a platform already chosen is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt sees only the program name, not the benchmark's arguments. QApplication keeps a reference
  // to this count, so it must outlive `app`.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  // atoi yields 0 for text that is no number; raising it to 1 ensures Quantile gets at least one
  // value.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<long> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  // Catching here guarantees that the stack unwinds, so a failure within Run still drops its
  // database.
  try {
    for (long n : sizes) {
      if (Run(n, runs) != 0) return 1;
    }
  } catch (const hx::DatabaseError& e) {
    std::fprintf(stderr, "database error %s: %s\n", qPrintable(e.sqlState()), e.what());
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
