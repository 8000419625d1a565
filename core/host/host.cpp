/*
 * Turns message numbers into text and hands it to the host's boxes.
 */
#include "core/host/host.h"

#include "core/host/messages.h"

namespace pgr {

void Host::errorMessage(Msg messageNo) { errorBox(messageText(messageNo)); }

void Host::plainMessage(Msg messageNo) { messageBox(messageText(messageNo)); }

}  // namespace pgr
