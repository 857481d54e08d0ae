#include "data/wire_format.h"

#include "data/database_error.h"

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

QString Text(const json& value) {
  const auto& s = value.get_ref<const json::string_t&>();
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Invalid UTF-8 cannot come from a QString, but a reply must never fail to encode.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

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
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++p;
      continue;
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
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
    out += Dump(json(std::string(text)));
  }
}

}  // namespace

// Written straight into one string, in the library's order of keys and with its bytes
// (the tests hold it to them).
std::string EncodeRequest(const Request& request) {
  std::string out;
  out.reserve(256);  // a usual request, without growing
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

// The common request, read without building a JSON tree: one object holding "class",
// "method" (texts) and "args" (one or two texts), each once, nothing else. Anything else,
// valid or not, is left to the full reading below, which also words every error.
class PlainRequestReader : public nlohmann::json_sax<json> {
 public:
  std::optional<Request> Read(std::string_view body) {
    if (!json::sax_parse(body.begin(), body.end(), this) || !complete_) return std::nullopt;
    return std::move(request_);
  }

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& value) override {
    const QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    switch (where_) {
      case Where::Class:
        request_.className = text;
        break;
      case Where::Method:
        request_.method = text;
        break;
      case Where::Args:
        if (request_.args.size() == 2) return false;
        request_.args << text;
        return true;
      default:
        return false;
    }
    where_ = Where::Object;
    return true;
  }
  bool start_object(std::size_t) override {
    if (where_ != Where::Start) return false;
    where_ = Where::Object;
    return true;
  }
  bool key(string_t& name) override {
    if (where_ != Where::Object) return false;
    if (name == "class" && !(seen_ & 1)) {
      seen_ |= 1;
      where_ = Where::Class;
    } else if (name == "method" && !(seen_ & 2)) {
      seen_ |= 2;
      where_ = Where::Method;
    } else if (name == "args" && !(seen_ & 4)) {
      seen_ |= 4;
      where_ = Where::ArgsStart;
    } else {
      return false;
    }
    return true;
  }
  bool end_object() override {
    if (where_ != Where::Object || seen_ != 7) return false;
    where_ = Where::Done;
    complete_ = true;
    return true;
  }
  bool start_array(std::size_t) override {
    if (where_ != Where::ArgsStart) return false;
    where_ = Where::Args;
    return true;
  }
  bool end_array() override {
    if (where_ != Where::Args || request_.args.isEmpty()) return false;
    where_ = Where::Object;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Where { Start, Object, Class, Method, ArgsStart, Args, Done };
  Where where_ = Where::Start;
  int seen_ = 0;
  bool complete_ = false;
  Request request_;
};

}  // namespace

Request DecodeRequest(std::string_view body) {
  if (std::optional<Request> plain = PlainRequestReader().Read(body)) return std::move(*plain);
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

std::string EncodeError(const Error& error) {
  json body{{"number", error.number}, {"description", Utf8(error.description)}};
  if (!error.sqlState.isEmpty()) body["sqlState"] = Utf8(error.sqlState);
  return Dump(json{{"error", std::move(body)}});
}

namespace {

// The common reply, read without building a JSON tree: {"result":true|false}, or
// {"result":{"columns":[texts],"rows":[[text|null, one per column], ...]}} with the keys
// in that order, each once, nothing else; the cells go straight into the result. Anything
// else, valid or not, is left to the full reading below, which also words every error.
class PlainReplyReader : public nlohmann::json_sax<json> {
 public:
  std::optional<Reply> Read(std::string_view body) {
    if (!json::sax_parse(body.begin(), body.end(), this) || where_ != Where::Done) {
      return std::nullopt;
    }
    if (flag_) return Reply(*flag_);
    return Reply(rows_->finish());
  }

  bool null() override {
    if (where_ != Where::Row) return false;
    rows_->addNull();
    ++cells_;
    return true;
  }
  bool boolean(bool value) override {
    if (where_ != Where::Result) return false;
    flag_ = value;
    where_ = Where::AfterResult;
    return true;
  }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& value) override {
    if (where_ == Where::Columns) {
      names_ << QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
      return true;
    }
    if (where_ != Where::Row) return false;
    rows_->addText(value);
    ++cells_;
    return true;
  }
  bool start_object(std::size_t) override {
    if (where_ == Where::Start) {
      where_ = Where::Top;
    } else if (where_ == Where::Result) {
      where_ = Where::ResultObject;
    } else {
      return false;
    }
    return true;
  }
  bool key(string_t& name) override {
    if (where_ == Where::Top && name == "result") {
      where_ = Where::Result;
    } else if (where_ == Where::ResultObject && name == "columns") {
      where_ = Where::ColumnsStart;
    } else if (where_ == Where::AfterColumns && name == "rows") {
      where_ = Where::RowsStart;
    } else {
      return false;
    }
    return true;
  }
  bool end_object() override {
    if (where_ == Where::AfterRows) {
      where_ = Where::AfterResult;
    } else if (where_ == Where::AfterResult) {
      where_ = Where::Done;
    } else {
      return false;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    switch (where_) {
      case Where::ColumnsStart:
        where_ = Where::Columns;
        return true;
      case Where::RowsStart:
        rows_.emplace(names_);
        where_ = Where::Rows;
        return true;
      case Where::Rows:
        cells_ = 0;
        where_ = Where::Row;
        return true;
      default:
        return false;
    }
  }
  bool end_array() override {
    switch (where_) {
      case Where::Columns:
        where_ = Where::AfterColumns;
        return true;
      case Where::Row:
        if (cells_ != static_cast<std::size_t>(names_.size())) return false;
        where_ = Where::Rows;
        return true;
      case Where::Rows:
        where_ = Where::AfterRows;
        return true;
      default:
        return false;
    }
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Where {
    Start,
    Top,
    Result,
    ResultObject,
    ColumnsStart,
    Columns,
    AfterColumns,
    RowsStart,
    Rows,
    Row,
    AfterRows,
    AfterResult,
    Done
  };
  Where where_ = Where::Start;
  std::optional<bool> flag_;
  QStringList names_;
  std::optional<ResultSet::Builder> rows_;
  std::size_t cells_ = 0;
};

}  // namespace

Reply DecodeReply(std::string_view body) {
  try {
    if (std::optional<Reply> plain = PlainReplyReader().Read(body)) return std::move(*plain);
  } catch (const DatabaseError&) {
    // Cells without columns, or the like: the full reading below says what is wrong.
  }
  const json doc = Parse(body, kErrInvalidReply, QStringLiteral("回覆不是有效的 JSON"));
  if (!doc.is_object()) BadReply(QStringLiteral("必須是 JSON 物件"));
  const auto result = doc.find("result");
  const auto error = doc.find("error");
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
    if (sqlState != error->end() && sqlState->is_string()) e.sqlState = Text(*sqlState);
    return e;
  }
  if (result->is_boolean()) return result->get<bool>();
  if (result->is_object()) return DecodeRows(*result);
  BadReply(QStringLiteral("result 必須是布林值或資料集"));
}

}  // namespace hx::wire
