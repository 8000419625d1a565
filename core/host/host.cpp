#include "core/host/host.h"

#include "core/host/messages.h"

namespace pgr {

void Host::errorMessage(int messageNo) { errorBox(messageText(messageNo)); }

void Host::plainMessage(int messageNo) { messageBox(messageText(messageNo)); }

}  // namespace pgr
