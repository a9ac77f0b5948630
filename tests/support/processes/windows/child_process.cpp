#include "support/processes/child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <utility>

namespace tarvo::testing {
namespace {

// One argument quoted for the command-line splitting rules of Windows programs: backslashes are
// literal except before a quotation mark, where they and the mark are escaped.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            text.append(backslashes * 2 + 1, L'\\');
        } else {
            text.append(backslashes, L'\\');
        }
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

HANDLE open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildProcess ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::optional<std::filesystem::path>& output) {
    std::wstring command_line = quoted(program.wstring());
    for (const std::string& argument : arguments)
        command_line += L" " + quoted(std::filesystem::path(std::u8string(argument.begin(), argument.end())).wstring());

    const HANDLE null_input = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE output_file =
        output ? open_inheritable(output->wstring(), GENERIC_WRITE, CREATE_ALWAYS) : INVALID_HANDLE_VALUE;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = output ? output_file : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = output ? output_file : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                   nullptr, nullptr, &startup, &started);
    const DWORD error = GetLastError();
    if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
    if (output_file != INVALID_HANDLE_VALUE) CloseHandle(output_file);

    ChildProcess child;
    if (!ok) {
        ADD_FAILURE() << "cannot start " << program << ": Windows error " << error;
        return child;
    }
    CloseHandle(started.hThread);
    child.process_ = reinterpret_cast<std::intptr_t>(started.hProcess);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : process_(std::exchange(other.process_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        process_ = std::exchange(other.process_, 0);
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::started() const { return process_ != 0; }

int ChildProcess::wait() {
    if (process_ == 0) return -1;
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    process_ = 0;
    return static_cast<int>(code);
}

void ChildProcess::stop() {
    if (process_ == 0) return;
    TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
    wait();
}

}  // namespace tarvo::testing
