#pragma once

#include <QString>
#include <QStringList>

// Passwords inside ODBC connection strings never reach a message, a log or the screen.
namespace hx {

// Values of the password keys (PWD, PASSWORD) of an ODBC connection string; a value may
// stand in braces, with "}}" for "}". For an http(s) address, the password of its user
// information.
QStringList SecretValues(const QString& connectionString);

// `text` with every password value of the connection string hidden.
QString WithoutSecrets(QString text, const QString& connectionString);

// `connectionString` with its password values hidden, for messages.
QString MaskPassword(const QString& connectionString);

}  // namespace hx
