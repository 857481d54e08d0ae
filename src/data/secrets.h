#pragma once

#include <QString>
#include <QStringList>

// Passwords inside ODBC connection strings never reach a message, a log or the screen.
namespace hx {

// Values of the password keys (PWD, PASSWORD) of an ODBC connection string; a value may
// stand in braces, with "}}" for "}".
QStringList SecretValues(const QString& connectionString);

// `text` with the connection string and every password value in it replaced.
QString WithoutSecrets(QString text, const QString& connectionString);

// `connectionString` with its password values hidden, for messages.
QString MaskPassword(const QString& connectionString);

}  // namespace hx
