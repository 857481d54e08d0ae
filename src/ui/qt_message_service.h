#pragma once

#include "common/message_service.h"

namespace hx {

// Message boxes as modal Qt dialogs over the active window.
class QtMessageService : public MessageService {
 public:
  MessageAnswer show(const QString& text, const QString& title, MessageIcon icon,
                     MessageButtons buttons, MessageAnswer defaultAnswer) override;
};

}  // namespace hx
