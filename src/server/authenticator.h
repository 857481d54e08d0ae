#pragma once

#include <QString>

#include <memory>
#include <string>

// How the server checks a site account's password at sign-in.
namespace hx::server {

struct AuthResult {
  enum Kind {
    Accepted,
    // The account or its password is wrong (or the account may not sign in now).
    Refused,
    // The check itself could not be made: `detail` says why, for the log.
    Unavailable,
  };
  Kind kind = Refused;
  QString detail;
};

// Called on the sign-in threads, several at once; must not keep the password.
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  // `client` is the client's address, for the account source's own log.
  virtual AuthResult Check(const std::string& account, const std::string& password,
                           const std::string& client) = 0;
  // What the server's log calls it.
  virtual QString Name() const = 0;
};

// The host's accounts through PAM service `service` (/etc/pam.d/<service>, or the file of
// that name in `configDir` when it is not empty): local users, LDAP or Active Directory
// through sssd, whatever the site's PAM stack reaches.
std::unique_ptr<Authenticator> PamAuthenticator(std::string service, std::string configDir = {});

// The PostgreSQL role of the account: a connection as it, with its password, to the
// server's own database (`connectionString` with the account and password in place of the
// server's), opened and closed again.
std::unique_ptr<Authenticator> PostgreSqlLoginAuthenticator(QString connectionString);

}  // namespace hx::server
