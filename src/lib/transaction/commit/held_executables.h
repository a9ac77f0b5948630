#pragma once
// What becomes of a file's handle once commit or rollback has published it.

#include <string_view>

#include "driver/held_handles.h"
#include "platform/file.h"

namespace tarvo {

// Keeps the published file open in `held` when `relative` names one of the retirable executables,
// so that no program starts from it before the run ends; closes it otherwise.
void hold_if_executable(HeldHandles& held, std::string_view relative, platform::File published);

}  // namespace tarvo
