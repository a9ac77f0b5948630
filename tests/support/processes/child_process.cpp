// What starting and ending programs does alike on every platform; the backends do the rest.
#include "support/processes/child_process.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "support/processes/stream_files.h"

namespace tarvo::test {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, 0)),
      input_pipe_(std::exchange(other.input_pipe_, -1)),
      output_pipe_(std::exchange(other.output_pipe_, -1)),
      streams_(other.streams_),
      work_folder_(std::move(other.work_folder_)),
      output_read_(std::move(other.output_read_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        close_pipes();
        process_ = std::exchange(other.process_, 0);
        input_pipe_ = std::exchange(other.input_pipe_, -1);
        output_pipe_ = std::exchange(other.output_pipe_, -1);
        streams_ = other.streams_;
        work_folder_ = std::move(other.work_folder_);
        output_read_ = std::move(other.output_read_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
    close_pipes();
}

bool ChildProcess::started() const { return process_ != 0; }

std::string ChildProcess::read_output_until(std::string_view text) {
    char buffer[4096];
    while (output_read_.find(text) == std::string::npos) {
        const std::size_t count = read_output(buffer);
        if (count == 0) break;
        output_read_.append(buffer, count);
    }
    return output_read_;
}

ProcessOutcome ChildProcess::finish() {
    close_input();
    char buffer[4096];
    for (std::size_t count; (count = read_output(buffer)) != 0;) output_read_.append(buffer, count);
    ProcessOutcome outcome;
    outcome.exit_code = wait();
    close_pipes();
    if (streams_ == Streams::files) outcome.standard_output = read_all(output_file(work_folder_));
    if (streams_ == Streams::pipes) outcome.standard_output = std::move(output_read_);
    if (streams_ != Streams::inherited) outcome.standard_error = read_all(error_file(work_folder_));
    return outcome;
}

ProcessOutcome run_process(const std::filesystem::path& program, const ProcessSetup& setup,
                           const EnvironmentVariables& environment) {
    ChildProcess child = ChildProcess::start(program, setup, environment);
    if (!child.started()) return {};
    return child.finish();
}

}  // namespace tarvo::test
