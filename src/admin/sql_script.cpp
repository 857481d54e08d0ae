#include "admin/sql_script.h"

namespace hx::schema {

QStringList SplitSqlScript(const QString& script) {
  QStringList statements;
  QString current;
  int depth = 0;  // open BEGIN (of a trigger) and CASE words of the current statement
  const qsizetype n = script.size();
  auto flush = [&] {
    const QString s = current.trimmed();
    if (!s.isEmpty()) statements << s;
    current.clear();
    depth = 0;
  };
  for (qsizetype i = 0; i < n;) {
    const QChar c = script.at(i);
    const QChar next = i + 1 < n ? script.at(i + 1) : QChar();
    if (c == u'-' && next == u'-') {
      const qsizetype end = script.indexOf(u'\n', i);
      const qsizetype stop = end < 0 ? n : end + 1;
      // Comments inside a statement stay; those before it go.
      if (!current.trimmed().isEmpty()) current += script.mid(i, stop - i);
      i = stop;
    } else if (c == u'/' && next == u'*') {
      const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
      const qsizetype stop = end < 0 ? n : end + 2;
      if (!current.trimmed().isEmpty()) current += script.mid(i, stop - i);
      i = stop;
    } else if (c == u'\'' || c == u'"') {
      // A doubled quote inside is part of the text: the scan simply continues after it.
      qsizetype j = i + 1;
      while (j < n && script.at(j) != c) ++j;
      const qsizetype stop = j < n ? j + 1 : n;
      current += script.mid(i, stop - i);
      i = stop;
    } else if (c == u'$') {
      qsizetype j = i + 1;
      while (j < n && (script.at(j).isLetterOrNumber() || script.at(j) == u'_')) ++j;
      if (j < n && script.at(j) == u'$' && !(j > i + 1 && script.at(i + 1).isDigit())) {
        const QString tag = script.mid(i, j - i + 1);
        const qsizetype end = script.indexOf(tag, j + 1);
        const qsizetype stop = end < 0 ? n : end + tag.size();
        current += script.mid(i, stop - i);
        i = stop;
      } else {
        current += c;
        ++i;
      }
    } else if (c == u';') {
      // Inside a trigger's BEGIN ... END (or a CASE ... END) a ';' ends only the inner
      // statement.
      if (depth > 0) {
        current += c;
      } else {
        flush();
      }
      ++i;
    } else if (c.isLetter() || c == u'_') {
      qsizetype j = i + 1;
      while (j < n && (script.at(j).isLetterOrNumber() || script.at(j) == u'_')) ++j;
      const QString word = script.mid(i, j - i);
      const bool trigger =
          current.trimmed().startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive);
      if (word.compare(QLatin1String("CASE"), Qt::CaseInsensitive) == 0 ||
          (trigger && word.compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) == 0)) {
        ++depth;
      } else if (word.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0 && depth > 0) {
        --depth;
      }
      current += word;
      i = j;
    } else {
      current += c;
      ++i;
    }
  }
  flush();
  return statements;
}

}  // namespace hx::schema
