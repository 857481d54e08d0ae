/*
 * Lets the database decide whether a nonce is new: the INSERT itself is the test, and a row
 * already there makes it fail. Write tries a whole batch in one statement and falls back to Insert
 * for each nonce when that is refused, since the error does not tell which one was known. Both
 * retry once on a new connection after losing one, and both call Purge after a successful insert.
 */
#include "server/replay_store.h"

#include "data/database_error.h"
#include "data/wire_format.h"

namespace hx::server {

Outcome NonceStore::Replayed() {
  return AuthFailure(QStringLiteral("要求已使用過，拒絕執行"), QStringLiteral("replay"));
}

Outcome NonceStore::SignedBeforeStart() {
  // Not counted as a failed authentication: a client whose clock is behind the server's
  // meets it for a moment after a restart.
  Outcome o = ErrorOutcome(403, wire::kErrAccessDenied,
                           QStringLiteral("要求的時間早於伺服器啟動，拒絕執行"));
  o.summary += QStringLiteral(" (signed before the server started)");
  return o;
}

Outcome NonceStore::Full() const {
  Outcome o = ErrorOutcome(503, wire::kErrBusy, QStringLiteral("伺服器忙碌，請稍後再試"));
  o.summary += QStringLiteral(" (replay store full: %1 nonces)").arg(options_.maxMemoryNonces);
  return o;
}

void NonceStore::Write(Worker& w, std::vector<NonceBatcher::Entry*>& batch) {
  // A nonce twice in one batch: a replay sent alongside its original.
  std::unordered_set<std::string_view> inBatch;
  std::vector<NonceBatcher::Entry*> fresh;
  for (NonceBatcher::Entry* e : batch) {
    // The first entry with a nonce goes on and later ones are refused: A, B, A leaves A and B in
    // `fresh`. The views point into the entries, which outlive this call.
    if (inBatch.insert(e->nonce).second) {
      fresh.push_back(e);
    } else {
      e->result = Replayed();
    }
  }
  if (fresh.size() == 1) {
    fresh.front()->result = Insert(w, fresh.front()->nonce, fresh.front()->expires);
    return;
  }
  // Nonces are 32 hex digits (checked before), safe to splice.
  QString sql = QStringLiteral("INSERT INTO HX_NONCE (NONCE, SEEN_AT) VALUES ");
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (i > 0) sql += QLatin1Char(',');
    sql += QStringLiteral("('%1', %2)")
               .arg(QLatin1String(fresh[i]->nonce.data(),
                                  static_cast<qsizetype>(fresh[i]->nonce.size())))
               .arg(fresh[i]->expires);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    Outcome failed;
    if (!runner_.EnsureConnection(w, failed)) {
      // Every entry needs a result on every way out, as its request returns whatever stands there.
      for (NonceBatcher::Entry* e : fresh) e->result = failed;
      return;
    }
    Gateway& g = *w.gateway;
    try {
      g.ExecuteStatement(sql);
      Purge(g);
      for (NonceBatcher::Entry* e : fresh) e->result = std::nullopt;
      return;
    } catch (const DatabaseError& e) {
      g.ReleaseResult();
      if (!ConnectionLost(e)) break;  // one of them was there: sort them out one by one
      runner_.Lose(w);
      if (attempt == 1) {
        for (NonceBatcher::Entry* entry : fresh) entry->result = runner_.DatabaseFailure(e);
        return;
      }
    }
  }
  // With A known and B new, A is refused here and B still gets through.
  for (NonceBatcher::Entry* e : fresh) e->result = Insert(w, e->nonce, e->expires);
}

std::optional<Outcome> NonceStore::Insert(Worker& w, const std::string& nonce,
                                          std::int64_t expires) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Outcome failed;
    if (!runner_.EnsureConnection(w, failed)) return failed;
    Gateway& g = *w.gateway;
    const QString key = QString::fromLatin1(nonce.data(), static_cast<qsizetype>(nonce.size()));
    try {
      // The nonce is 32 hex digits (checked before), safe to splice.
      g.ExecuteStatement(QStringLiteral("INSERT INTO HX_NONCE (NONCE, SEEN_AT) VALUES ('%1', %2)")
                             .arg(key)
                             .arg(expires));
      Purge(g);
      return std::nullopt;
    } catch (const DatabaseError& insertError) {
      g.ReleaseResult();
      if (ConnectionLost(insertError)) {
        runner_.Lose(w);
        if (attempt == 0) continue;
        return runner_.DatabaseFailure(insertError);
      }
      // A key violation, in whatever words the driver puts it: the nonce is there.
      try {
        // Tells a replay from another failure without reading error codes. Any value but "0", even
        // a missing one, counts as seen.
        g.OpenQuery(QStringLiteral("SELECT COUNT(*) FROM HX_NONCE WHERE NONCE = '%1'").arg(key));
        const bool seen = g.SharedResult().value(0).value_or(QString()) != QLatin1String("0");
        g.ReleaseResult();
        if (seen) return Replayed();
      } catch (const DatabaseError&) {
        g.ReleaseResult();
      }
      // The nonce is not there, or the query failed too: the insert's error is the one reported.
      return runner_.DatabaseFailure(insertError);
    }
  }
  return ErrorOutcome(200, wire::kErrUnspecified, QStringLiteral("資料庫連線中斷"));
}

void NonceStore::Purge(Gateway& g) {
  const std::int64_t now = UnixSeconds();
  std::int64_t last = lastPurge_;
  // Of several threads that read the same `last`, one wins the exchange and purges. With `last` at
  // 1000, 1059 is too early and 1060 is due. The time is taken before the DELETE, so a failed one
  // also waits a minute.
  if (now - last < 60 || !lastPurge_.compare_exchange_strong(last, now)) return;
  try {
    // SEEN_AT holds the expiry that the inserts wrote, not the time of arrival, so this spares
    // nonces that could still be replayed.
    g.ExecuteStatement(QStringLiteral("DELETE FROM HX_NONCE WHERE SEEN_AT < %1").arg(now));
  } catch (const DatabaseError& e) {
    // Must not escape: the callers' handlers would take it for a failed insert, though the nonces
    // are already stored.
    g.ReleaseResult();
    log_.Log(QStringLiteral("expired nonces not removed: [%1] %2").arg(e.sqlState(), e.message()));
  }
}

}  // namespace hx::server
