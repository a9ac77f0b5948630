/*
 * Gives a test its own directory and turns strings into open archive files inside it. The
 * directory lives as long as the object, so the object must outlast the use of its paths.
 */
#pragma once
// A fresh folder under the system's temporary folder for one test, removed afterwards.

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "grf/common/archive_file.h"

namespace grf::test {

class GrfTestFolder {
public:
    GrfTestFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("grf-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~GrfTestFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same directory a second time, while the other object still uses it.
    GrfTestFolder(const GrfTestFolder&) = delete;
    GrfTestFolder& operator=(const GrfTestFolder&) = delete;

    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // A file holding `content`, opened for reading as a builder's source.
    ArchiveFile source(std::string_view name, std::string_view content) const {
        const std::filesystem::path file = path_ / name;
        {
            // The inner scope closes the stream, so the content is on file before it is opened for
            // reading.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
        auto opened = ArchiveFile::open_for_reading(file);
        if (!opened) throw std::runtime_error("test source could not be opened: " + opened.error().text());
        return std::move(*opened);
    }

private:
    std::filesystem::path path_;
};

}  // namespace grf::test
