/*
 * Picks by the whole relative path, folders included; a handle not kept closes on return.
 */
#include "transaction/commit/held_executables.h"

#include "transaction/commit/copy_replace.h"

namespace tarvo {

void hold_if_executable(HeldHandles& held, std::string_view relative, platform::File published) {
    if (is_retirable_executable(relative)) held.add(std::move(published));
}

}  // namespace tarvo
