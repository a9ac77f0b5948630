/*
 * Runs a program as a Windows child process on behalf of a test. `start` turns the setup into one
 * quoted command line, an optional environment block and three stream handles, then creates the
 * process and keeps its handle and the test's pipe ends as integers. The other methods take 0 as
 * no process and -1 as no pipe, and return early on them. With pipes, a test writes input, closes
 * it so that the program sees its end, reads output until 0 comes back, and then waits for the
 * exit code.
 */
#include "support/processes/child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "support/processes/stream_files.h"

namespace tarvo::test {
namespace {

// Counts the first try too, so a start is repeated at most twice.
constexpr int kStartAttempts = 3;

// One argument quoted so that the C runtime's standard splitting gives it back unchanged:
// backslashes are literal except before a quotation mark, where they and the mark are escaped.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    // An empty argument has to be quoted as well, or it would vanish from the command line and
    // shift those after it.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // The run before a mark is doubled, and one more backslash escapes the mark itself: one
        // backslash and a mark become 1 * 2 + 1 = 3 backslashes and the mark.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing mark follows, so a trailing run is doubled: `my dir\` ends in two backslashes,
    // which are read back as one and leave the mark to close the argument.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Entries look like `NAME=value`. Requiring the `=` right after the name keeps `PATH` from
// matching `PATHEXT=...`; case is ignored, as Windows does for variable names.
bool names_variable(const std::wstring& entry, std::wstring_view name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    return CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()),
                                TRUE) == CSTR_EQUAL;
}

std::wstring wide(std::string_view utf8) {
    // UTF-16 never needs more units than UTF-8 has bytes, so this size is enough and the surplus
    // is cut off below: a two-byte `é` leaves one unit.
    std::wstring text(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                                           static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The test's environment with the given variables, and TMP and TEMP for the setup's temporary
// folder, in place of the test's own of those names; empty (the test's environment unchanged) when
// nothing is replaced.
std::wstring environment_block(const ProcessSetup& setup, const EnvironmentVariables& variables) {
    std::vector<std::pair<std::wstring, std::wstring>> replaced;
    for (const auto& [name, value] : variables) replaced.emplace_back(wide(name), wide(value));
    if (setup.temporary_folder) {
        replaced.emplace_back(L"TMP", setup.temporary_folder->wstring());
        replaced.emplace_back(L"TEMP", setup.temporary_folder->wstring());
    }
    // `start` passes null for an empty result, which makes the program inherit the test's
    // environment.
    if (replaced.empty()) return {};
    const auto is_replaced = [&](const std::wstring& entry) {
        for (const auto& [name, value] : replaced)
            if (names_variable(entry, name)) return true;
        return false;
    };
    std::vector<std::wstring> entries;
    wchar_t* strings = GetEnvironmentStringsW();
    // The strings lie one after another, each with its own null, and an empty one ends them; the
    // `+ 1` steps over the null.
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        std::wstring text(entry);
        if (!is_replaced(text)) entries.push_back(std::move(text));
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : replaced) entries.push_back(name + L"=" + value);
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // A second null in a row ends the block: `A=1\0B=2\0\0`.
    block += L'\0';
    return block;
}

HANDLE open_inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the program could not use the handle as a
    // standard stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A pipe whose `child_end` (0 the reading end, 1 the writing end) is inherited and whose other end
// stays with the test.
bool make_pipe(HANDLE (&ends)[2], int child_end) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&ends[0], &ends[1], &inherit, 0)) return false;
    // Both ends were created inheritable. If the program also inherited the writing end of its own
    // input, it would never see that input end.
    return SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0) != 0;
}

// Resetting to -1 makes a second call harmless, as when `close_pipes` follows `close_input`.
void close_handle(std::intptr_t& handle) {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
    handle = -1;
}

}  // namespace

// A lone high surrogate, which is half of a UTF-16 pair and so not valid Unicode text.
platform::OsString not_unicode_argument() { return std::wstring(1, static_cast<wchar_t>(0xD800)); }

ChildProcess ChildProcess::start(const std::filesystem::path& program, const ProcessSetup& setup,
                                 const EnvironmentVariables& environment) {
    ChildProcess child;
    child.streams_ = setup.streams;
    child.work_folder_ = setup.work_folder;

    std::wstring command_line;
    append_quoted(command_line, program.wstring());
    for (const platform::OsString& argument : setup.arguments) {
        command_line += L' ';
        append_quoted(command_line, argument);
    }
    std::wstring environment_strings = environment_block(setup, environment);

    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE error = INVALID_HANDLE_VALUE;
    HANDLE input_pipe[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    HANDLE output_pipe[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    switch (setup.streams) {
        // Reading from NUL gives the end of input at once, so the program cannot wait for the
        // console.
        case Streams::inherited: input = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING); break;
        case Streams::files:
            // The temporary stream is destroyed at the end of this statement, so the input is
            // flushed and closed before it is opened for reading.
            std::ofstream(input_file(setup.work_folder), std::ios::binary) << setup.input;
            input = open_inheritable(input_file(setup.work_folder), GENERIC_READ, OPEN_EXISTING);
            output = open_inheritable(output_file(setup.work_folder), GENERIC_WRITE, CREATE_ALWAYS);
            break;
        case Streams::pipes:
            if (!make_pipe(input_pipe, 0) || !make_pipe(output_pipe, 1)) {
                ADD_FAILURE() << "cannot make pipes: Windows error " << GetLastError();
                return child;
            }
            input = input_pipe[0];
            output = output_pipe[1];
            break;
    }
    // Errors go to a file even with pipes, so a program that reports a lot cannot block on a pipe
    // nobody reads.
    if (setup.streams != Streams::inherited)
        error = open_inheritable(error_file(setup.work_folder), GENERIC_WRITE, CREATE_ALWAYS);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = setup.streams == Streams::inherited ? GetStdHandle(STD_OUTPUT_HANDLE) : output;
    startup.hStdError = setup.streams == Streams::inherited ? GetStdHandle(STD_ERROR_HANDLE) : error;
    PROCESS_INFORMATION started{};
    BOOL ok = FALSE;
    DWORD start_error = ERROR_SUCCESS;
    // On a busy machine Wine now and then fails a start with ERROR_INTERNAL_ERROR: the new process
    // did not get through its start-up, so nothing of the program ran, and the same start succeeds
    // when tried again.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Handle inheritance must be on for the stream handles to reach the program. The null
        // folder argument starts it in the test's current folder, not in the work folder.
        ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                            environment_strings.empty() ? nullptr : environment_strings.data(), nullptr, &startup,
                            &started);
        // Fetched at once, before the `CloseHandle` calls below can change it.
        start_error = GetLastError();
        if (ok || start_error != ERROR_INTERNAL_ERROR) break;
    }
    // The program has its own copies; the test keeps only its pipe ends.
    for (const HANDLE handle : {input, output, error})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (input_pipe[1] != INVALID_HANDLE_VALUE) child.input_pipe_ = reinterpret_cast<std::intptr_t>(input_pipe[1]);
    if (output_pipe[0] != INVALID_HANDLE_VALUE) child.output_pipe_ = reinterpret_cast<std::intptr_t>(output_pipe[0]);
    if (!ok) {
        ADD_FAILURE() << "cannot start " << program << ": Windows error " << start_error;
        // The recorded failure does not stop the test, so the returned object has no pipes left
        // and its reads and writes return at once.
        child.close_pipes();
        return child;
    }
    CloseHandle(started.hThread);
    child.process_ = reinterpret_cast<std::intptr_t>(started.hProcess);
    return child;
}

// Blocks while the pipe is full, until the program reads. A partial write continues with the rest:
// 4 of 10 bytes written leaves 6.
void ChildProcess::write_input(std::string_view bytes) {
    while (!bytes.empty() && input_pipe_ != -1) {
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(input_pipe_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr)) {
            ADD_FAILURE() << "cannot write to the program's input: Windows error " << GetLastError();
            return;
        }
        bytes.remove_prefix(written);
    }
}

void ChildProcess::close_input() { close_handle(input_pipe_); }

// Blocks until output arrives and may return less than the buffer holds. The end is noticed only
// because `start` closed the test's copy of the writing end.
std::size_t ChildProcess::read_output(std::span<char> buffer) {
    if (output_pipe_ == -1) return 0;
    DWORD count = 0;
    // A broken pipe is the end of the output: the program has ended.
    if (!ReadFile(reinterpret_cast<HANDLE>(output_pipe_), buffer.data(), static_cast<DWORD>(buffer.size()), &count,
                  nullptr))
        return 0;
    return count;
}

void ChildProcess::close_pipes() {
    close_handle(input_pipe_);
    close_handle(output_pipe_);
}

// Gives the exit code once: the handle is then closed and cleared, so a further call returns -1.
// Codes above the int range turn negative, such as 0xC0000005 into -1073741819. A program still
// reading piped input needs `close_input` first, or this may wait forever.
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

// Leaves the handle open, so `wait` can still fetch the exit code afterwards. A limit of zero only
// checks the current state.
bool ChildProcess::ends_within(std::chrono::milliseconds limit) {
    if (process_ == 0) return true;
    return WaitForSingleObject(reinterpret_cast<HANDLE>(process_), static_cast<DWORD>(limit.count())) != WAIT_TIMEOUT;
}

void ChildProcess::stop() {
    if (process_ == 0) return;
    TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
    // Termination is only requested above; waiting makes sure the process is gone, and also closes
    // its handle and drops the exit code.
    wait();
}

}  // namespace tarvo::test
