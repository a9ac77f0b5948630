#pragma once
// The client's and launchers' executables held open for the rest of the run, so that none of
// them can start (or be started by an updater) while the tool works.

#include <cstddef>
#include <vector>

#include "platform/file.h"

namespace tarvo {

class HeldHandles {
public:
    HeldHandles() = default;
    HeldHandles(HeldHandles&&) = default;
    HeldHandles& operator=(HeldHandles&&) = default;
    HeldHandles(const HeldHandles&) = delete;
    HeldHandles& operator=(const HeldHandles&) = delete;

    // Keeps the file open until the value goes away.
    void add(platform::File file) { files_.push_back(std::move(file)); }
    std::size_t size() const { return files_.size(); }

private:
    std::vector<platform::File> files_;
};

}  // namespace tarvo
