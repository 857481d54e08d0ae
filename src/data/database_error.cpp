/*
 * Builds the exception; the base class is initialised first, so it copies `message` before
 * message_ moves from it.
 */
#include "data/database_error.h"

#include <utility>

namespace hx {

DatabaseError::DatabaseError(QString sqlState, qint32 nativeCode, QString message)
    : std::runtime_error(message.toStdString()),
      sqlState_(std::move(sqlState)),
      nativeCode_(nativeCode),
      message_(std::move(message)) {}

}  // namespace hx
