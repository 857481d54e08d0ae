/*
 * Holds the installed sign-in dialog and moves typed credentials between owners, emptying the
 * source each time.
 */
#include "common/sign_in_service.h"

#include "common/wipe.h"

#include <utility>

namespace hx {
namespace {

SignInService* installedService = nullptr;

}  // namespace

Credentials::Credentials(QString user, QString password)
    : user_(std::move(user)), password_(std::move(password)) {}

// The source is left with empty strings, so its destructor wipes nothing that was moved.
Credentials::Credentials(Credentials&& other) noexcept
    : user_(std::exchange(other.user_, QString())),
      password_(std::exchange(other.password_, QString())) {}

Credentials& Credentials::operator=(Credentials&& other) noexcept {
  // Without this check a self-move would wipe the very values it should keep.
  if (this != &other) {
    wipe();
    user_ = std::exchange(other.user_, QString());
    password_ = std::exchange(other.password_, QString());
  }
  return *this;
}

void Credentials::wipe() {
  Wipe(user_);
  Wipe(password_);
}

SignInService* SignIns() { return installedService; }
void SetSignInService(SignInService* service) { installedService = service; }

}  // namespace hx
