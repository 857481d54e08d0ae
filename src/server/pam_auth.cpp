// The PAM account check of the sign-in.
#include "server/authenticator.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace hx::server {
namespace {

struct Conversation {
  const std::string* account;
  const std::string* password;
};

// Answers the modules' prompts: the password for a hidden one, the account for a shown one;
// messages are dropped (the client sees only accepted or refused).
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  const auto* c = static_cast<const Conversation*>(data);
  auto* replies = static_cast<pam_response*>(
      std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const std::string* answer = nullptr;
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        answer = c->password;
        break;
      case PAM_PROMPT_ECHO_ON:
        answer = c->account;
        break;
      default:
        break;
    }
    if (answer) {
      // PAM frees (and, for the password, overwrites) what it is given.
      replies[i].resp = strndup(answer->data(), answer->size());
      if (!replies[i].resp) {
        for (int j = 0; j < i; ++j) {
          if (replies[j].resp) {
            std::memset(replies[j].resp, 0, std::strlen(replies[j].resp));
            std::free(replies[j].resp);
          }
        }
        std::free(replies);
        return PAM_BUF_ERR;
      }
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

// PAM's own wait after a failure would hold a sign-in thread; the server slows failing
// clients itself, without a thread.
void NoDelay(int, unsigned, void*) {}

class Pam : public Authenticator {
 public:
  Pam(std::string service, std::string configDir)
      : service_(std::move(service)), configDir_(std::move(configDir)) {}

  AuthResult Check(const std::string& account, const std::string& password,
                   const std::string& client) override {
    Conversation data{&account, &password};
    const pam_conv conv{Converse, &data};
    pam_handle_t* handle = nullptr;
    int rc = pam_start_confdir(service_.c_str(), account.c_str(), &conv,
                               configDir_.empty() ? nullptr : configDir_.c_str(), &handle);
    if (rc != PAM_SUCCESS) {
      return {AuthResult::Unavailable, QStringLiteral("pam_start(%1): %2")
                                           .arg(QString::fromStdString(service_),
                                                QString::fromUtf8(pam_strerror(handle, rc)))};
    }
    pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&NoDelay));
    pam_set_item(handle, PAM_RHOST, client.c_str());
    rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // Expired, locked or not allowed here: refused like a wrong password.
    if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    AuthResult result;
    switch (rc) {
      case PAM_SUCCESS:
        result.kind = AuthResult::Accepted;
        break;
      case PAM_AUTH_ERR:
      case PAM_USER_UNKNOWN:
      case PAM_MAXTRIES:
      case PAM_ACCT_EXPIRED:
      case PAM_NEW_AUTHTOK_REQD:
      case PAM_PERM_DENIED:
      case PAM_CRED_INSUFFICIENT:
        result.kind = AuthResult::Refused;
        result.detail = QString::fromUtf8(pam_strerror(handle, rc));
        break;
      default:
        result.kind = AuthResult::Unavailable;
        result.detail = QString::fromUtf8(pam_strerror(handle, rc));
        break;
    }
    pam_end(handle, rc);
    return result;
  }

  QString Name() const override {
    return QStringLiteral("PAM service %1").arg(QString::fromStdString(service_));
  }

 private:
  const std::string service_;
  const std::string configDir_;
};

}  // namespace

std::unique_ptr<Authenticator> PamAuthenticator(std::string service, std::string configDir) {
  return std::make_unique<Pam>(std::move(service), std::move(configDir));
}

}  // namespace hx::server
