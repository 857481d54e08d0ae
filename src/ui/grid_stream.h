#pragma once

#include "data/database_error.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class QLabel;

namespace hx {

class Gateway;
class ResultGridModel;
class RowStream;

// Fills a grid from a query as its rows are read: the first rows before start() returns,
// the rest from the event loop as they come (the grid growing, input never held up), read
// on a connection of the gateway's that is the reading's own. A panel tells how far it is.
// In remote mode the reply comes whole: the grid gets every row at once.
class GridStream : public QObject {
  Q_OBJECT

 public:
  // Rows in the first batch: more than a maximised grid shows.
  static constexpr std::size_t kFirstRows = 256;
  static constexpr std::size_t kBatchRows = 16384;

  GridStream(ResultGridModel& model, QObject* parent = nullptr);
  ~GridStream() override;

  // Where the count of rows read goes ("讀取中 n 筆", "共 n 筆", "未讀完 n 筆").
  void setCountPanel(QLabel* panel);
  // Told rows [first, last] (from 0) once the grid holds them, after the first batch.
  std::function<void(int first, int last)> onRows;
  // Told every row is in.
  std::function<void()> onComplete;
  // Told the reading failed after the first rows: the grid holds those that came.
  std::function<void(const DatabaseError&)> onFailed;

  // Stops any earlier reading, then runs `sql` and waits for its first rows, which replace
  // the grid's. Throws DatabaseError; the grid then holds what it held.
  void start(Gateway& gateway, const QString& sql);
  // Stops the reading; the grid keeps the rows that came, as a list not complete.
  void cancel();
  // Stops the reading and empties the grid.
  void clear();
  bool streaming() const { return state_ == State::Streaming; }
  bool complete() const { return state_ == State::Complete; }
  // Takes rows as they come until every row is in; false when the reading stopped short
  // (cancelled or failed; a failure is told to onFailed first).
  bool waitForWhole();
  // Takes rows as they come until `wanted(row)` holds for a row from `from` on, or no more
  // come; that row, or -1.
  int waitForRow(int from, const std::function<bool(int row)>& wanted);

 private:
  enum class State { Idle, Streaming, Complete, Stopped };
  // Moves what the reading has into the grid, and ends the stream once it has ended.
  void drain();
  void showCount();

  ResultGridModel& model_;
  QLabel* countPanel_ = nullptr;
  std::unique_ptr<RowStream> stream_;
  State state_ = State::Idle;
  bool draining_ = false;
};

}  // namespace hx
