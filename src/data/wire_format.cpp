/*
 * Turns requests, result sets, errors and sign-ins into JSON text and back. Requests and result
 * sets are appended by hand to one string, while the small replies are built as JSON values and
 * dumped. Decoding a request or a reply first tries a hand-written scanner on the usual shape;
 * when that gives up, nlohmann::json parses the body again from its start, and the checks after it
 * decide what is accepted and which FormatError is thrown. Sign-in messages skip the scanner and
 * have an encoder and a decoder of their own, which take care over the password's copies.
 */
#include "data/wire_format.h"

#include "data/database_error.h"

#include <openssl/crypto.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hx::wire {
namespace {

using nlohmann::json;

std::string Utf8(const QString& text) { return text.toStdString(); }

// `value` must already be known to be a string: get_ref throws the library's own exception, not a
// FormatError, on any other type. The length is passed along, so a zero byte inside the text does
// not cut it short.
QString Text(const json& value) {
  const auto& s = value.get_ref<const json::string_t&>();
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Invalid UTF-8 cannot come from a QString, but a reply must never fail to encode.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Turns the library's exceptions into FormatError, so callers meet one kind of error for bad JSON.
// The caller gives the number, which tells a bad request from a bad reply.
json Parse(std::string_view body, qint32 number, const QString& what) {
  try {
    return json::parse(body.begin(), body.end());
  } catch (const json::exception& e) {
    throw FormatError(number, what + QStringLiteral("：") + QString::fromUtf8(e.what()));
  }
}

[[noreturn]] void BadReply(const QString& what) {
  throw FormatError(kErrInvalidReply, QStringLiteral("回覆格式錯誤：") + what);
}

// Both members are checked to be arrays before they are walked, and each row must have exactly as
// many cells as there are columns. A cell is a text or null; a bare number such as 5 is refused,
// since values travel as text.
ResultSet DecodeRows(const json& result) {
  const auto columns = result.find("columns");
  const auto rows = result.find("rows");
  if (columns == result.end() || !columns->is_array()) BadReply(QStringLiteral("缺少 columns"));
  if (rows == result.end() || !rows->is_array()) BadReply(QStringLiteral("缺少 rows"));
  QStringList names;
  names.reserve(static_cast<qsizetype>(columns->size()));
  for (const json& name : *columns) {
    if (!name.is_string()) BadReply(QStringLiteral("欄位名稱不是文字"));
    names << Text(name);
  }
  const size_t width = columns->size();
  // Cells go from the parsed strings straight into the result's buffer.
  ResultSet::Builder set(std::move(names));
  set.reserve(rows->size());
  for (const json& row : *rows) {
    if (!row.is_array() || row.size() != width) BadReply(QStringLiteral("資料列欄位數不符"));
    for (const json& cell : row) {
      if (cell.is_null()) {
        set.addNull();
      } else if (cell.is_string()) {
        set.addText(cell.get_ref<const json::string_t&>());
      } else {
        BadReply(QStringLiteral("欄位值不是文字或 null"));
      }
    }
  }
  return set.finish();
}

// Whether `text` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// past U+10FFFF) with nothing JSON must escape: then it goes on the wire as it is.
bool Verbatim(std::string_view text) {
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and fail the
  // range tests below.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      // These are the ASCII characters the library escapes; DEL (0x7F) is not one of them and
      // passes.
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++p;
      continue;
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms, so two-byte characters start at 0xC2.
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
      // would be a surrogate (U+D800 to U+DFFF).
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would lie
      // past U+10FFFF.
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The count left includes the lead byte, so a character needs more + 1 bytes. With E4 BD at
    // the very end, more is 2 and two bytes are left: refused here, before p[2] could be read past
    // the end.
    if (end - p <= more) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= more; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += more + 1;
  }
  return true;
}

// `text` as a JSON string, exactly as the library writes it; the common case (no escape,
// valid UTF-8) without building a JSON value.
void AppendString(std::string& out, std::string_view text) {
  if (Verbatim(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    // Taken for a text with a quote, backslash, control character or bad UTF-8: the library
    // escapes or replaces what needs it.
    out += Dump(json(std::string(text)));
  }
}

}  // namespace

// Written straight into one string, in the library's order of keys and with its bytes
// (the tests hold it to them).
std::string EncodeRequest(const Request& request) {
  std::string out;
  out.reserve(256);  // a usual request, without growing
  // nlohmann::json keeps an object's keys sorted, hence args, class, method. Another order would
  // still decode, but would no longer be the library's bytes.
  out += R"({"args":[)";
  bool first = true;
  for (const QString& arg : request.args) {
    if (!first) out += ',';
    first = false;
    AppendString(out, Utf8(arg));
  }
  out += R"(],"class":)";
  AppendString(out, Utf8(request.className));
  out += R"(,"method":)";
  AppendString(out, Utf8(request.method));
  out += '}';
  return out;
}

namespace {

// A cursor over a message, reading JSON by hand for the shapes the format's messages
// usually have. Every reading gives false on anything it does not take, valid JSON or
// not; the full reading then decides, and words the error.
class Scanner {
 public:
  // Keeps pointers into `body` and copies nothing, so the message must outlive the scanner and the
  // texts it hands out.
  explicit Scanner(std::string_view body) : p_(body.data()), end_(body.data() + body.size()) {}

  // The character `c`, after any blanks.
  bool Take(char c) {
    // On a mismatch the blanks are passed but the character stays unread, so a caller can try
    // something else at the same place. The loops that end on a missing comma rely on this.
    SkipBlanks();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // `true`, `false` or `null`, after any blanks.
  bool Word(std::string_view word) {
    // Leaves an unmatched word unread, as Take does, so alternatives can be tried in turn. What
    // follows the word is not looked at: "nullx" passes here and fails at the caller's next Take.
    SkipBlanks();
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }
  // Nothing but blanks left.
  bool AtEnd() {
    SkipBlanks();
    return p_ == end_;
  }
  // A string: its text unescaped, valid UTF-8 as the library requires. The text points
  // into the message, or into the scanner when the string had escapes (valid until the
  // next string).
  bool String(std::string_view& text) {
    if (!Take('"')) return false;
    const char* const start = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '"') {
      text = std::string_view(start, static_cast<size_t>(p_ - start));
      ++p_;
      // The search above stops only at a quote or backslash, so this check is also what refuses
      // raw control characters, which JSON does not allow inside a string.
      return Verbatim(text);
    }
    scratch_.clear();
    // Copies plain runs and unescaped characters by turns, starting again from the opening quote.
    // For ab\nc the run "ab" is added, Escape adds the line feed, then the run "c" is added and
    // the closing quote ends the loop.
    for (const char* run = start;;) {
      // Quotes and backslashes are ASCII: no UTF-8 sequence is cut between two runs.
      const std::string_view plain(run, static_cast<size_t>(p_ - run));
      if (!Verbatim(plain)) return false;
      scratch_ += plain;
      if (p_ == end_) return false;
      // Steps past the quote or the backslash alike, so Escape starts at the character after the
      // backslash.
      if (*p_++ == '"') break;
      if (!Escape()) return false;
      run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\') ++p_;
    }
    text = scratch_;
    return true;
  }

 private:
  void SkipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // After a backslash.
  bool Escape() {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
        scratch_ += '"';
        return true;
      case '\\':
        scratch_ += '\\';
        return true;
      case '/':
        scratch_ += '/';
        return true;
      case 'b':
        scratch_ += '\b';
        return true;
      case 'f':
        scratch_ += '\f';
        return true;
      case 'n':
        scratch_ += '\n';
        return true;
      case 'r':
        scratch_ += '\r';
        return true;
      case 't':
        scratch_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t code = 0;
    // A low surrogate may not come first; it is taken only as the second half of a pair, below.
    if (!Hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {  // only as the first of a pair
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    // Writes the code as UTF-8, six bits to each following byte: U+00E9 becomes C3 A9. Lone
    // surrogates were refused above, so the result is valid without another Verbatim check.
    if (code < 0x80) {
      scratch_ += static_cast<char>(code);
    } else if (code < 0x800) {
      scratch_ += static_cast<char>(0xC0 | (code >> 6));
      scratch_ += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      scratch_ += static_cast<char>(0xE0 | (code >> 12));
      scratch_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      scratch_ += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      scratch_ += static_cast<char>(0xF0 | (code >> 18));
      scratch_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      scratch_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      scratch_ += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }
  // Reads exactly four hex digits of either case. `code` must come in as 0, because the digits are
  // shifted into it. A failure can leave some digits consumed, which does no harm as the whole
  // scan is then given up.
  bool Hex4(std::uint32_t& code) {
    if (end_ - p_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      code = code << 4 | digit;
    }
    return true;
  }

  // Only moves forward. After a failed String it may stand in the middle of the text, so a scan
  // that failed there cannot go on from that place.
  const char* p_;
  const char* const end_;
  std::string scratch_;
};

// The QString has its own copy, so it stays good when the scanner's buffer is filled again by the
// next string.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The common request: one object holding "class", "method" (texts) and "args" (one or two
// texts), in any order, each once, nothing else.
std::optional<Request> ReadPlainRequest(std::string_view body) {
  Scanner in(body);
  Request request;
  if (!in.Take('{')) return std::nullopt;
  // One bit for each member: 1 class, 2 method, 4 args. Each of the three rounds must set a new
  // bit, so getting through the loop proves that all three were there; a repeated or unknown key
  // ends the scan.
  int seen = 0;
  for (int member = 0; member < 3; ++member) {
    if (member > 0 && !in.Take(',')) return std::nullopt;
    std::string_view key, text;
    if (!in.String(key) || !in.Take(':')) return std::nullopt;
    // The key is compared before the next String call, which may overwrite the buffer it points
    // into.
    if (key == "class" && !(seen & 1)) {
      seen |= 1;
      if (!in.String(text)) return std::nullopt;
      request.className = FromUtf8(text);
    } else if (key == "method" && !(seen & 2)) {
      seen |= 2;
      if (!in.String(text)) return std::nullopt;
      request.method = FromUtf8(text);
    } else if (key == "args" && !(seen & 4)) {
      seen |= 4;
      if (!in.Take('[')) return std::nullopt;
      // At least one text is needed and a third is refused. An empty list or a longer one thus
      // goes to the full reading, which reports the count.
      do {
        if (request.args.size() == 2 || !in.String(text)) return std::nullopt;
        request.args << FromUtf8(text);
      } while (in.Take(','));
      if (!in.Take(']')) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!in.Take('}') || !in.AtEnd()) return std::nullopt;
  return request;
}

}  // namespace

Request DecodeRequest(std::string_view body) {
  if (std::optional<Request> plain = ReadPlainRequest(body)) return std::move(*plain);
  // Reached for valid requests too, such as one with an extra member, which the scanner refuses
  // and this reading ignores. The order of the checks settles the error when several things are
  // wrong: class, then method, then args. Missing args count as a wrong number of parameters, an
  // argument that is not text as a type mismatch.
  const json doc = Parse(body, kErrInvalidRequest, QStringLiteral("要求不是有效的 JSON"));
  if (!doc.is_object()) {
    throw FormatError(kErrInvalidRequest, QStringLiteral("要求必須是 JSON 物件"));
  }
  Request request;
  const auto className = doc.find("class");
  if (className == doc.end() || !className->is_string()) {
    throw FormatError(kErrInvalidRequest, QStringLiteral("要求缺少類別名稱（class）"));
  }
  request.className = Text(*className);
  const auto method = doc.find("method");
  if (method == doc.end() || !method->is_string()) {
    throw FormatError(kErrInvalidRequest, QStringLiteral("要求缺少方法名稱（method）"));
  }
  request.method = Text(*method);
  const auto args = doc.find("args");
  if (args == doc.end() || !args->is_array()) {
    throw FormatError(kErrBadParamCount, QStringLiteral("要求缺少參數（args）"));
  }
  if (args->empty() || args->size() > 2) {
    throw FormatError(kErrBadParamCount,
                      QStringLiteral("參數個數錯誤：%1，應為 1 或 2").arg(args->size()));
  }
  for (const json& arg : *args) {
    if (!arg.is_string()) throw FormatError(kErrTypeMismatch, QStringLiteral("參數必須是文字"));
    request.args << Text(arg);
  }
  return request;
}

// Written straight into one string: a result of many rows never becomes a JSON tree first.
// The same bytes as the library's writer (keys in its order), which the tests hold it to.
std::string EncodeResult(const ResultSet& rows) {
  std::string out;
  // Only an estimate: escapes or many cells can need more, and the string then grows.
  out.reserve(64 + rows.byteSize());  // the texts, and room for quotes and commas
  out += R"({"result":{"columns":[)";
  bool first = true;
  for (const QString& name : rows.columnNames()) {
    if (!first) out += ',';
    first = false;
    AppendString(out, Utf8(name));
  }
  out += R"(],"rows":[)";
  for (int r = 0; r < rows.recordCount(); ++r) {
    if (r > 0) out += ',';
    out += '[';
    for (int k = 0; k < rows.columnCount(); ++k) {
      if (k > 0) out += ',';
      // No value is SQL NULL and is written as null; an empty text is written as "", so the two
      // stay apart.
      const std::optional<std::string_view> cell = rows.utf8(r, k);
      if (cell) {
        AppendString(out, *cell);
      } else {
        out += "null";
      }
    }
    out += ']';
  }
  out += "]}}";
  return out;
}

std::string EncodeResult(bool carriedOut) { return Dump(json{{"result", carriedOut}}); }

std::string EncodeResult(bool carriedOut, qint64 changedRows) {
  // A negative count means it is not known. The member is then left out, and DecodeReply gives -1
  // for it again.
  if (changedRows < 0) return EncodeResult(carriedOut);
  return Dump(json{{"result", carriedOut}, {"changed", changedRows}});
}

std::string EncodeError(const Error& error) {
  json body{{"number", error.number}, {"description", Utf8(error.description)}};
  // Left out when empty; DecodeReply does not require it.
  if (!error.sqlState.isEmpty()) body["sqlState"] = Utf8(error.sqlState);
  return Dump(json{{"error", std::move(body)}});
}

namespace {

// The common reply: {"result":true|false}, or
// {"result":{"columns":[texts],"rows":[[text|null, one per column], ...]}} with the keys in
// that order, each once, nothing else; the cells go straight into the result.
std::optional<Reply> ReadPlainReply(std::string_view body) {
  // Takes only the two shapes named above. An error reply fails at the first key and is left to
  // the full reading.
  Scanner in(body);
  std::string_view key, text;
  if (!in.Take('{') || !in.String(key) || key != "result" || !in.Take(':')) return std::nullopt;
  std::optional<Reply> reply;
  if (in.Word("true")) {
    reply = true;
  } else if (in.Word("false")) {
    reply = false;
  } else {
    if (!in.Take('{') || !in.String(key) || key != "columns" || !in.Take(':') || !in.Take('['))
      return std::nullopt;
    QStringList names;
    if (!in.Take(']')) {
      do {
        if (!in.String(text)) return std::nullopt;
        names << FromUtf8(text);
      } while (in.Take(','));
      if (!in.Take(']')) return std::nullopt;
    }
    if (!in.Take(',') || !in.String(key) || key != "rows" || !in.Take(':') || !in.Take('['))
      return std::nullopt;
    // Taken before `names` is moved away on the next line.
    const qsizetype width = names.size();
    ResultSet::Builder rows(std::move(names));
    if (!in.Take(']')) {
      do {
        if (!in.Take('[')) return std::nullopt;
        // A row with too few cells fails at the missing comma, one with too many at the closing
        // bracket after this loop.
        for (qsizetype k = 0; k < width; ++k) {
          if (k > 0 && !in.Take(',')) return std::nullopt;
          if (in.Word("null")) {
            rows.addNull();
          } else if (in.String(text)) {
            rows.addText(text);
          } else {
            return std::nullopt;
          }
        }
        if (!in.Take(']')) return std::nullopt;
      } while (in.Take(','));
      if (!in.Take(']')) return std::nullopt;
    }
    if (!in.Take('}')) return std::nullopt;
    reply = rows.finish();
  }
  // {"result":true,"changed":3} stops here at the comma. That is needed: only the full reading
  // picks up the count, so taking such a reply here would lose it.
  if (!in.Take('}') || !in.AtEnd()) return std::nullopt;
  return reply;
}

}  // namespace

Reply DecodeReply(std::string_view body) {
  qint64 changedRows = -1;
  return DecodeReply(body, changedRows);
}

Reply DecodeReply(std::string_view body, qint64& changedRows) {
  // Set first, so that the caller has -1 on every path that finds no count, errors included.
  changedRows = -1;
  try {
    if (std::optional<Reply> plain = ReadPlainReply(body)) return std::move(*plain);
  } catch (const DatabaseError&) {
    // Cells without columns, or the like: the full reading below says what is wrong.
  }
  const json doc = Parse(body, kErrInvalidReply, QStringLiteral("回覆不是有效的 JSON"));
  if (!doc.is_object()) BadReply(QStringLiteral("必須是 JSON 物件"));
  const auto result = doc.find("result");
  const auto error = doc.find("error");
  // Equal when both are missing or both are present; either way the reply is refused.
  if ((result == doc.end()) == (error == doc.end())) {
    BadReply(QStringLiteral("必須恰有 result 或 error 其中之一"));
  }
  if (error != doc.end()) {
    if (!error->is_object()) BadReply(QStringLiteral("error 必須是物件"));
    const auto number = error->find("number");
    const auto description = error->find("description");
    if (number == error->end() || !number->is_number_integer()) {
      BadReply(QStringLiteral("error 缺少錯誤編號"));
    }
    // The library holds a parsed integer without a minus sign as unsigned, so that case is
    // compared as unsigned; read as signed, a very large one could turn negative. Without the
    // range check, 4294967296 would be cast to error number 0.
    const bool inRange =
        number->is_number_unsigned()
            ? number->get<std::uint64_t>() <=
                  static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            : number->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                  number->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!inRange) BadReply(QStringLiteral("錯誤編號超出 32 位元範圍"));
    if (description == error->end() || !description->is_string()) {
      BadReply(QStringLiteral("error 缺少說明"));
    }
    Error e;
    e.number = static_cast<qint32>(number->get<std::int64_t>());
    e.description = Text(*description);
    const auto sqlState = error->find("sqlState");
    // Optional: a missing state, or one that is not text, leaves the field as it was made and does
    // not spoil the error.
    if (sqlState != error->end() && sqlState->is_string()) e.sqlState = Text(*sqlState);
    return e;
  }
  if (result->is_boolean()) {
    const auto changed = doc.find("changed");
    // A count that is missing, negative or not an integer is ignored rather than refused, and
    // changedRows stays -1.
    if (changed != doc.end() && changed->is_number_integer() && changed->get<std::int64_t>() >= 0)
      changedRows = changed->get<std::int64_t>();
    return result->get<bool>();
  }
  if (result->is_object()) return DecodeRows(*result);
  BadReply(QStringLiteral("result 必須是布林值或資料集"));
}

std::string EncodeSignIn(const SignIn& signIn) {
  std::string out;
  // Room for every character escaped: appending then never moves the buffer.
  out.reserve(64 + 6 * (signIn.account.size() + signIn.password.size() + signIn.userId.size()));
  // Escapes by hand instead of through a JSON value, which would hold another copy of the
  // password. Bytes from 0x80 up go out unchanged, so the texts must already be valid UTF-8 or the
  // parser at the other end refuses the message.
  const auto append = [&out](std::string_view text) {
    out += '"';
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (u < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 0xF];
      } else {
        out += c;
      }
    }
    out += '"';
  };
  out += R"({"signIn":{"account":)";
  append(signIn.account);
  out += R"(,"password":)";
  append(signIn.password);
  out += R"(,"userId":)";
  append(signIn.userId);
  out += "}}";
  return out;
}

// Gives nothing for valid JSON that has no signIn member, so the caller can tell another kind of
// message from a faulty sign-in, which throws. The document is not const because the password
// inside it is overwritten.
std::optional<SignIn> DecodeSignIn(std::string_view body) {
  json doc = Parse(body, kErrInvalidRequest, QStringLiteral("要求不是有效的 JSON"));
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find("signIn");
  if (it == doc.end()) return std::nullopt;
  SignIn signIn;
  const auto wipeAll = [&] {
    // The parsed copy of the password goes before the document is freed.
    if (it->is_object()) {
      const auto password = it->find("password");
      if (password != it->end() && password->is_string()) {
        auto& text = password->get_ref<json::string_t&>();
        // A plain memset just before the memory is freed may be optimised away; OPENSSL_cleanse is
        // made not to be.
        OPENSSL_cleanse(text.data(), text.size());
      }
    }
  };
  if (!it->is_object()) {
    throw FormatError(kErrInvalidRequest, QStringLiteral("signIn 必須是物件"));
  }
  // Checked in this order, so the error names the first field that is missing or not text.
  for (const auto& [name, target] :
       {std::pair<const char*, std::string*>{"account", &signIn.account},
        {"password", &signIn.password},
        {"userId", &signIn.userId}}) {
    const auto field = it->find(name);
    if (field == it->end() || !field->is_string()) {
      wipeAll();
      throw FormatError(kErrTypeMismatch,
                        QStringLiteral("signIn 缺少文字欄位 %1").arg(QLatin1String(name)));
    }
    *target = field->get_ref<const json::string_t&>();
  }
  // Must come after the loop: the password has been copied into signIn by then, and wiping sooner
  // would hand on zero bytes.
  wipeAll();
  return signIn;
}

std::string EncodeSession(const Session& session) {
  return Dump(json{{"session",
                    {{"token", session.token},
                     {"idleTimeout", session.idleSeconds},
                     {"lifetime", session.lifetimeSeconds}}}});
}

std::variant<Session, Error> DecodeSignInReply(std::string_view body) {
  const json doc = Parse(body, kErrInvalidReply, QStringLiteral("回覆不是有效的 JSON"));
  if (!doc.is_object()) BadReply(QStringLiteral("必須是 JSON 物件"));
  const auto session = doc.find("session");
  // Without a session the body is read again as an ordinary reply, and only an error is accepted
  // from it: a plain result, even true, does not count as signed in.
  if (session == doc.end()) {
    Reply reply = DecodeReply(body);
    if (auto* error = std::get_if<Error>(&reply)) return std::move(*error);
    BadReply(QStringLiteral("登入的回覆必須是 session 或 error"));
  }
  if (!session->is_object()) BadReply(QStringLiteral("session 必須是物件"));
  const auto token = session->find("token");
  if (token == session->end() || !token->is_string())
    BadReply(QStringLiteral("session 缺少 token"));
  Session s;
  s.token = token->get<std::string>();
  for (const auto& [name, target] : {std::pair<const char*, qint64*>{"idleTimeout", &s.idleSeconds},
                                     {"lifetime", &s.lifetimeSeconds}}) {
    const auto field = session->find(name);
    // Only the token is required. A time that is missing or not an integer keeps the value Session
    // starts with.
    if (field != session->end() && field->is_number_integer()) *target = field->get<qint64>();
  }
  return s;
}

}  // namespace hx::wire
