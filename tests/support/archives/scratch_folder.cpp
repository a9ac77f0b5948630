/*
 * Claims a randomly named folder on construction and deletes it on destruction.
 */
#include "support/archives/scratch_folder.h"

#include <random>
#include <stdexcept>
#include <string>

namespace grf::test {

ScratchFolder::ScratchFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("archive-test-" + std::to_string(random()));
        // False means the name is already taken, so another is tried; other failures throw at
        // once.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder under the temp folder");
}

ScratchFolder::~ScratchFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace grf::test
