// A minimal ODBC driver for the driver manager to load by path, standing in for an engine
// that cannot run here (SQL Server). It reports the DBMS name given by the connection
// string attribute DBMS=..., appends every statement it receives, one per line, to the
// file named by LOG=..., and answers each statement with one row whose only column is the
// statement's text as received.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Every handle given to the driver manager is a plain pointer to one of these structs, and the
// entry points cast it back without a check. State flows one way: SQLDriverConnect fills the Dbc,
// SQLExecDirect stores the statement's text in the Stmt, SQLFetch steps onto the single row, and
// SQLGetData hands the text out in pieces. Calls must come in that order, since SQLGetData fails
// unless a fetch has just succeeded.
struct Env {
  int kind = SQL_HANDLE_ENV;
};
struct Dbc {
  int kind = SQL_HANDLE_DBC;
  std::string dbms;
  std::string log;
};
// The connection pointer is borrowed, so the Dbc must outlive any execution on this statement.
struct Stmt {
  int kind = SQL_HANDLE_STMT;
  Dbc* dbc = nullptr;
  std::string text;
  int fetched = 0;  // 0 before the row, 1 on it, 2 past it
  // Bytes of text already handed out by SQLGetData.
  size_t offset = 0;
  // Stand-ins for the implicit descriptors the driver manager asks for.
  int descriptors[4] = {};
};

// Keys are upper-cased before the comparison, so callers pass the key in capitals and "dbms=X"
// still matches "DBMS". The first match wins, and only the first '=' splits a pair, so a value may
// itself contain '='. A missing key gives an empty text, which for LOG turns logging off.
std::string Attribute(const std::string& connection, const std::string& key) {
  size_t i = 0;
  while (i < connection.size()) {
    // With no further ';' find returns npos; the clamp ends the last pair at the end of the
    // string, and the loop then stops.
    const size_t semi = std::min(connection.find(';', i), connection.size());
    const std::string pair = connection.substr(i, semi - i);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      std::string k = pair.substr(0, eq);
      std::transform(k.begin(), k.end(), k.begin(),
                     [](unsigned char c) { return std::toupper(c); });
      if (k == key) return pair.substr(eq + 1);
    }
    i = semi + 1;
  }
  return {};
}

// The length is a byte count, or SQL_NTS for a zero-terminated text.
std::string Text(SQLCHAR* text, SQLINTEGER length) {
  if (!text) return {};
  const char* p = reinterpret_cast<const char*>(text);
  return length == SQL_NTS ? std::string(p) : std::string(p, static_cast<size_t>(length));
}

// The length reported is that of the whole value, even when it is cut, so the caller can tell how
// much is left. "SELECT 1" with room 5 writes "SELE" and a zero byte, reports 8 and returns
// SQL_SUCCESS_WITH_INFO; room 9 is the least that takes it whole.
SQLRETURN CopyString(const std::string& value, SQLPOINTER out, SQLLEN room, SQLLEN* length) {
  if (length) *length = static_cast<SQLLEN>(value.size());
  if (!out || room <= 0) return SQL_SUCCESS_WITH_INFO;
  // One byte is kept for the terminator; room is at least 1 here, so the subtraction cannot go
  // below zero.
  const size_t n = std::min(value.size(), static_cast<size_t>(room - 1));
  std::memcpy(out, value.data(), n);
  static_cast<char*>(out)[n] = '\0';
  return n < value.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  switch (type) {
    case SQL_HANDLE_ENV:
      *output = new Env;
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
      *output = new Dbc;
      return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      auto* s = new Stmt;
      // For a statement the input handle is its connection, where SQLExecDirect later finds the
      // log path.
      s->dbc = static_cast<Dbc*>(input);
      *output = s;
      return SQL_SUCCESS;
    }
    default:
      return SQL_ERROR;
  }
}

// The type must be the one the handle was allocated with: it picks the destructor that frees the
// strings inside.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV:
      delete static_cast<Env*>(handle);
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
      delete static_cast<Dbc*>(handle);
      return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
      delete static_cast<Stmt*>(handle);
      return SQL_SUCCESS;
    default:
      return SQL_ERROR;
  }
}

// The text and row position stay as they are; the next SQLExecDirect resets them.
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT, SQLUSMALLINT) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                    SQLINTEGER*) {
  if (value) *static_cast<SQLUINTEGER*>(value) = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return SQL_SUCCESS;
}

// The descriptor attributes answer with four distinct non-null addresses inside the statement,
// valid until it is freed. Any other attribute answers with a null pointer.
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER, SQLINTEGER*) {
  auto* s = static_cast<Stmt*>(handle);
  int* descriptor = nullptr;
  switch (attribute) {
    case SQL_ATTR_APP_ROW_DESC:
      descriptor = &s->descriptors[0];
      break;
    case SQL_ATTR_APP_PARAM_DESC:
      descriptor = &s->descriptors[1];
      break;
    case SQL_ATTR_IMP_ROW_DESC:
      descriptor = &s->descriptors[2];
      break;
    case SQL_ATTR_IMP_PARAM_DESC:
      descriptor = &s->descriptors[3];
      break;
    default:
      break;
  }
  if (value) *static_cast<SQLPOINTER*>(value) = descriptor;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outRoom, SQLSMALLINT* outLength,
                                   SQLUSMALLINT) {
  auto* d = static_cast<Dbc*>(handle);
  // The short length widens with its sign, so SQL_NTS, a negative value, still reaches Text
  // intact.
  const std::string connection = Text(in, inLength);
  d->dbms = Attribute(connection, "DBMS");
  d->log = Attribute(connection, "LOG");
  SQLLEN length = 0;
  const SQLRETURN rc = CopyString(connection, out, outRoom, &length);
  if (outLength) *outLength = static_cast<SQLSMALLINT>(length);
  // CopyString reports a missing buffer as SQL_SUCCESS_WITH_INFO; a caller that wants no completed
  // string back gets a plain success instead.
  return out ? rc : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLGetInfo(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT room,
                             SQLSMALLINT* length) {
  auto* d = static_cast<Dbc*>(handle);
  std::string text;
  switch (type) {
    case SQL_DBMS_NAME:
      text = d->dbms;
      break;
    case SQL_DRIVER_ODBC_VER:
      text = "03.00";
      break;
    case SQL_DRIVER_NAME:
      text = "hx-fake-odbc";
      break;
    case SQL_GETDATA_EXTENSIONS:
      // Nothing beyond the minimum: every cell is read with SQLGetData.
      if (value) *static_cast<SQLUINTEGER*>(value) = 0;
      return SQL_SUCCESS;
    default:
      // An unlisted item may be a string or a number. Clearing the whole buffer serves as an empty
      // string and as zero; without a stated room only 16 bits are written.
      if (value && room > 0) {
        std::memset(value, 0, static_cast<size_t>(room));
      } else if (value) {
        *static_cast<SQLUSMALLINT*>(value) = 0;
      }
      if (length) *length = 0;
      return SQL_SUCCESS;
  }
  SQLLEN n = 0;
  const SQLRETURN rc = CopyString(text, value, room, &n);
  if (length) *length = static_cast<SQLSMALLINT>(n);
  return rc;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  auto* s = static_cast<Stmt*>(handle);
  s->text = Text(text, length);
  // Running a statement again on the same handle starts again before the row and at its first
  // byte.
  s->fetched = 0;
  s->offset = 0;
  if (!s->dbc->log.empty()) {
    // Opening and closing the file for each statement puts the line on file before the call
    // returns, so a test can read it at once. A log that cannot be opened is passed over and the
    // statement still succeeds.
    if (FILE* f = std::fopen(s->dbc->log.c_str(), "a")) {
      std::fprintf(f, "%s\n", s->text.c_str());
      std::fclose(f);
    }
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT, SQLSMALLINT* columns) {
  *columns = 1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT, SQLUSMALLINT, SQLCHAR* name, SQLSMALLINT room,
                                 SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                                 SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  SQLLEN n = 0;
  CopyString("SQL_TEXT", name, room, &n);
  if (nameLength) *nameLength = static_cast<SQLSMALLINT>(n);
  if (type) *type = SQL_VARCHAR;
  // A declared size only; SQLGetData returns longer texts in full.
  if (size) *size = 4000;
  if (digits) *digits = 0;
  if (nullable) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

// The buffer is not remembered and SQLFetch fills none.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
  return SQL_SUCCESS;
}

// The first call after an execution steps onto the row; later ones return SQL_NO_DATA until the
// next execution.
SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
  auto* s = static_cast<Stmt*>(handle);
  if (s->fetched >= 1) {
    s->fetched = 2;
    return SQL_NO_DATA;
  }
  s->fetched = 1;
  s->offset = 0;
  return SQL_SUCCESS;
}

// Long texts come in pieces. Ten bytes read with room 5 give 4, 4 and 2 bytes with indicators 10,
// 6 and 2; the first two calls return SQL_SUCCESS_WITH_INFO, the third SQL_SUCCESS, and a fourth
// SQL_NO_DATA. The requested C type is ignored: the answer is always bytes of text.
SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT, SQLPOINTER value,
                             SQLLEN room, SQLLEN* indicator) {
  auto* s = static_cast<Stmt*>(handle);
  if (s->fetched != 1 || column != 1) return SQL_ERROR;
  // The test for an offset above zero lets the first read of an empty text through.
  if (s->offset > 0 && s->offset >= s->text.size()) return SQL_NO_DATA;
  const SQLRETURN rc = CopyString(s->text.substr(s->offset), value, room, indicator);
  if (room > 0) s->offset += std::min(s->text.size() - s->offset, static_cast<size_t>(room - 1));
  if (s->offset == 0) s->offset = 1;  // an empty text is read once
  return rc;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT) { return SQL_NO_DATA; }

SQLRETURN SQL_API SQLRowCount(SQLHSTMT, SQLLEN* rows) {
  *rows = 1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT) { return SQL_SUCCESS; }

// Nothing is held back for a commit, so statements already logged stay in the log after a
// rollback.
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) { return SQL_SUCCESS; }

// No diagnostic records exist, so an SQL_ERROR from this driver carries no SQLSTATE or message.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
  return SQL_NO_DATA;
}

}  // extern "C"
