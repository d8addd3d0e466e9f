// Whether a loader answers on an adapter: for a watcher that waits for a board to come to an
// adapter that stays, asking about once a second. Quicker than the window's start-up, and it
// writes nothing to the board but the identify.
#pragma once

#include "link/adapter_list.h"
#include "link/serial_driver.h"

namespace korvo {

// Opens the adapter `target` names, sends "GI", and closes it again: true when its echo came back
// as sent and the answer whole with the loader's mark.
bool LoaderAnswers(SerialDriver& driver, const LinkTarget& target);

}  // namespace korvo
