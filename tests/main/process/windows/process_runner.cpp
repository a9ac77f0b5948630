#include "process/process_runner.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvo::test {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// One argument quoted so that the C runtime's standard splitting gives it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& argument) {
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
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool names_variable(const std::wstring& entry, std::wstring_view name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    return CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

std::wstring environment_block(const std::filesystem::path& temporary_folder) {
    std::vector<std::wstring> entries;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        std::wstring text(entry);
        if (!names_variable(text, L"TMP") && !names_variable(text, L"TEMP")) entries.push_back(std::move(text));
    }
    FreeEnvironmentStringsW(strings);
    entries.push_back(L"TMP=" + temporary_folder.wstring());
    entries.push_back(L"TEMP=" + temporary_folder.wstring());
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

HANDLE open_inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
    return handle;
}

}  // namespace

ProcessOutcome run_process(const std::filesystem::path& program, const ProcessSetup& setup) {
    const std::filesystem::path input = setup.work_folder / "stdin.bin";
    const std::filesystem::path output = setup.work_folder / "stdout.bin";
    const std::filesystem::path error = setup.work_folder / "stderr.bin";
    std::ofstream(input, std::ios::binary) << setup.input;

    std::wstring command_line;
    append_quoted(command_line, program.wstring());
    for (const platform::OsString& argument : setup.arguments) {
        command_line += L' ';
        append_quoted(command_line, argument);
    }
    std::wstring environment = environment_block(setup.temporary_folder);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open_inheritable(input, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = open_inheritable(output, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = open_inheritable(error, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process);
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) throw std::runtime_error("cannot start " + program.string());

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    ProcessOutcome outcome;
    outcome.exit_code = static_cast<int>(exit_code);
    outcome.standard_output = read_all(output);
    outcome.standard_error = read_all(error);
    return outcome;
}

platform::OsString not_unicode_argument() { return std::wstring(1, static_cast<wchar_t>(0xD800)); }

}  // namespace tarvo::test
