/*
 * Keeps edited text within a limit that applies to its stored form, where a lone LF becomes CR LF.
 * Trimming measures the stored length once, then subtracts what each removed character was worth.
 */
#include "common/text_limit.h"

namespace hx {

int DropUnpairedSurrogates(QString& text, int cursor) {
  QString kept;
  kept.reserve(text.size());
  int moved = cursor;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      kept += c;
      // Takes the low half along with its high half, so the loop never sees it as unpaired.
      kept += text.at(++i);
    } else if (c.isSurrogate()) {
      // Only units before the cursor shift it.
      if (i < cursor) --moved;
    } else {
      kept += c;
    }
  }
  text = kept;
  return moved;
}

QString WithCrLf(const QString& edited) {
  QString stored;
  stored.reserve(edited.size() + edited.count(QLatin1Char('\n')));
  for (qsizetype i = 0; i < edited.size(); ++i) {
    const QChar c = edited.at(i);
    if (c == QLatin1Char('\n') && (i == 0 || edited.at(i - 1) != QLatin1Char('\r'))) {
      stored += QLatin1Char('\r');
    }
    stored += c;
  }
  return stored;
}

qsizetype StoredLength(const QString& edited) { return WithCrLf(edited).size(); }

int TrimBeforeCursor(QString& text, int cursor, qsizetype limit) {
  qsizetype excess = StoredLength(text) - limit;
  int at = qBound(0, cursor, static_cast<int>(text.size()));
  // Text after the cursor is never touched, so the result can still exceed `limit` when the cursor
  // reaches 0. For "ab\n" with cursor 3 and limit 3, the excess is 1; removing the LF frees 2 and
  // the cursor ends at 2.
  while (excess > 0 && at > 0) {
    int width = 1;
    if (text.at(at - 1).isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate()) {
      width = 2;
    }
    // A line break counts twice once stored, unless it already is a CR LF's LF.
    qsizetype stored = width;
    if (text.at(at - 1) == QLatin1Char('\n') && (at < 2 || text.at(at - 2) != QLatin1Char('\r'))) {
      stored = 2;
    }
    text.remove(at - width, width);
    at -= width;
    excess -= stored;
  }
  return at;
}

}  // namespace hx
