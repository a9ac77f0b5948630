// The gates of the test build's file layer see every C library call that changes a file: one clean
// repair run of each kind, traced by the gates (the test build the crash and fault sweeps run), and
// the same run of the unmodified program traced by the library preloaded under it, which numbers
// the calls at the C library itself, must show the same calls in the same order. A file call added
// to the file layer without its gate, or one that goes round the layer, shows up here as a call the
// library saw and the gates did not, so that no sweep stops covering it unnoticed. Only the gates
// number "attributes", which has no such call or one the library does not watch (chmod).
// Names the run draws at random (temporary files and folders, the log's) differ between the two
// runs; each one must stand for the same name of the other run throughout. Openings for reading
// between two changes may come in another order, as the whole-client check reads files at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "patch_run_fixture.h"

namespace tarvo::test {
namespace {

struct Scenario {
    const char* label;
    PatchKind kind;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.label; }

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::istringstream in(path);
    for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
    return parts;
}

bool is_alphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A name with every run of digits as one "#": a time or a process number, however many digits.
std::string without_numbers(const std::string& name) {
    std::string shape;
    for (const char c : name) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!digit || shape.empty() || shape.back() != '#') shape += digit ? '#' : c;
    }
    return shape;
}

// Two names that may be the same name drawn twice: alike but for letters and digits in the same
// places (a random name), or but for numbers (a time, a process number).
bool may_be_drawn_alike(const std::string& a, const std::string& b) {
    if (without_numbers(a) == without_numbers(b)) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(is_alphanumeric(a[i]) && is_alphanumeric(b[i]))) return false;
    return true;
}

// Pairs the names of one run with those of the other, one to one.
class NamePairing {
public:
    bool pair(const std::string& a, const std::string& b) {
        if (a == b) return !to_other_.contains(a) && !to_this_.contains(b);
        if (!may_be_drawn_alike(a, b)) return false;
        const auto [forward, new_forward] = to_other_.try_emplace(a, b);
        const auto [backward, new_backward] = to_this_.try_emplace(b, a);
        return forward->second == b && backward->second == a;
    }

    bool same_call(const FileCall& a, const FileCall& b) {
        if (a.kind != b.kind) return false;
        const std::vector<std::string> parts_a = components(a.path);
        const std::vector<std::string> parts_b = components(b.path);
        if (parts_a.size() != parts_b.size()) return false;
        for (std::size_t i = 0; i < parts_a.size(); ++i)
            if (!pair(parts_a[i], parts_b[i])) return false;
        return true;
    }

private:
    std::map<std::string, std::string> to_other_;
    std::map<std::string, std::string> to_this_;
};

std::string line_of(const FileCall& call) { return std::to_string(call.number) + " " + call.kind + " " + call.path; }

// The calls around position `at` of both traces, for the failure message.
std::string both_around(const std::vector<FileCall>& gates, const std::vector<FileCall>& library, std::size_t at) {
    std::ostringstream text;
    const std::size_t from = at < 5 ? 0 : at - 5;
    for (std::size_t i = from; i < at + 5 && (i < gates.size() || i < library.size()); ++i) {
        text << (i == at ? "> " : "  ") << (i < gates.size() ? line_of(gates[i]) : "(none)") << "  |  "
             << (i < library.size() ? line_of(library[i]) : "(none)") << "\n";
    }
    return text.str();
}

// The calls from `at` on that open files for reading, up to the next change.
std::size_t reads_from(const std::vector<FileCall>& calls, std::size_t at) {
    std::size_t end = at;
    while (end < calls.size() && !calls[end].changes_files()) ++end;
    return end - at;
}

// Whether two runs of openings for reading open the same files: the whole-client check reads
// several files at once, so their order may differ. Files of the same name pair first, the rest
// in order.
bool same_reads(NamePairing& names, std::vector<FileCall> gates, std::vector<FileCall> library) {
    if (gates.size() != library.size()) return false;
    std::vector<FileCall> unpaired_gates;
    for (const FileCall& call : gates) {
        const auto same = std::ranges::find(library, call.path, &FileCall::path);
        if (same == library.end()) {
            unpaired_gates.push_back(call);
        } else {
            library.erase(same);
        }
    }
    for (std::size_t i = 0; i < unpaired_gates.size(); ++i)
        if (!names.same_call(unpaired_gates[i], library[i])) return false;
    return true;
}

// Where the two traces part, if they do: the same changes in the same order, and between two
// changes the same openings for reading.
std::optional<std::size_t> first_difference_of(const std::vector<FileCall>& gates,
                                               const std::vector<FileCall>& library) {
    NamePairing names;
    std::size_t i = 0;
    while (i < gates.size() || i < library.size()) {
        if (i >= gates.size() || i >= library.size()) return i;
        const std::size_t reads = reads_from(gates, i);
        if (reads > 0) {
            const auto run = [&](const std::vector<FileCall>& calls) {
                return std::vector<FileCall>(calls.begin() + static_cast<std::ptrdiff_t>(i),
                                             calls.begin() + static_cast<std::ptrdiff_t>(i + reads));
            };
            if (reads_from(library, i) != reads || !same_reads(names, run(gates), run(library))) return i;
            i += reads;
            continue;
        }
        if (!names.same_call(gates[i], library[i])) return i;
        ++i;
    }
    return std::nullopt;
}

class GateCoverage : public PatchRunTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override { prepare(GetParam().kind); }
};

TEST_P(GateCoverage, TheGatesSeeEveryFileCallThePreloadedLibrarySees) {
    std::vector<FileCall> gates;
    std::size_t attributes = 0;
    for (const FileCall& call : clean_calls()) {
        if (call.kind == "attributes")
            ++attributes;
        else
            gates.push_back(call);
    }
    use_fault_layer(preloaded_library_layer());
    const ToolRun unmodified = run_tool(fresh_client(), apply_mode());
    ASSERT_TRUE(unmodified.succeeded()) << unmodified.output();
    const std::vector<FileCall>& library = unmodified.calls;

    const std::optional<std::size_t> first_difference = first_difference_of(gates, library);
    EXPECT_FALSE(first_difference) << "the gates (left) and the preloaded library (right) part at call "
                                   << *first_difference + 1 << ":\n"
                                   << both_around(gates, library, *first_difference);
    std::cout << "[gate coverage] " << GetParam().label << ": " << clean_calls().size() << " calls at the gates ("
              << attributes << " attributes), " << library.size() << " at the preloaded library" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Patches, GateCoverage,
                         ::testing::Values(Scenario{"loose_files", PatchKind::loose_files},
                                           Scenario{"grf_merging", PatchKind::grf_merging},
                                           Scenario{"client_program", PatchKind::client_program},
                                           Scenario{"client_repair", PatchKind::client_repair}),
                         [](const ::testing::TestParamInfo<Scenario>& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace tarvo::test
