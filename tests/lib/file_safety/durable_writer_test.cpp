/*
 * Checks DurableWriter on both of its ways to a finished file. With create_in a temporary file is
 * written and published under the target's name; with create_part and continue_part a part file
 * outlives its writer and is completed by a later one. In both, the order is create, write,
 * publish, and publish consumes the writer, hence the std::move before each call. A failing step
 * is reported under the code its caller gave for it, and the tests list the folder afterwards to
 * see what was left.
 */
#include "file_safety/durable_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

// Codes of another caller than the atomic write, to show that each step fails with its caller's.
constexpr DurableWriteCodes kCodes{.create = FailureCode::DownloadTempCreate,
                                   .write = FailureCode::DownloadDiskWrite,
                                   .sync = FailureCode::DownloadDiskSync,
                                   .replace = FailureCode::DownloadReplace};

// Sorted, so that comparisons do not depend on the order in which the system lists the entries.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    const auto listed = platform::list_folder(folder);
    std::vector<std::string> names;
    for (const auto& name : listed.value()) names.push_back(platform::path_to_text(name));
    std::ranges::sort(names);
    return names;
}

// Another program's write to the temporary file between the writer's write and its flush: the
// disk then holds other bytes than were handed to the writer.
void overwrite_temporary_file(const std::filesystem::path& folder) {
    const auto listed = platform::list_folder(folder);
    for (const auto& name : listed.value()) {
        // Only the temporary file may change, as the target has to keep its old content. If the
        // writer used another prefix, nothing would be overwritten, the publish would succeed and
        // the case would fail.
        if (!platform::path_to_text(name).starts_with(".tmp")) continue;
        auto file = platform::File::open_read_write(folder / name).value();
        file.write_all(std::string_view("other")).value();
    }
}

struct FailingWrite {
    const char* name;
    // Prepares the folder, then writes "content" to "target" in it and stops where that fails.
    std::function<Status(const ClientFolder&)> run;
    // The outermost links only, in order. A system error may follow them, and its text depends on
    // the platform, so the table leaves it out.
    std::vector<std::string> outer_links;
    // What the folder holds afterwards: never a temporary file, and the target as it was.
    std::vector<std::string> names_left;
    const char* kept_file;
    const char* kept_content;
};

// Takes a writer through all its steps and hands back the first failure. The hook runs after the
// write and before publish, the one moment when another program's change can still be caught by
// reading the file back. The digest from publish is dropped, since a Status carries no value.
Status write_content(const ClientFolder& folder, const std::function<void()>& before_publish = [] {}) {
    auto writer = DurableWriter::create_in(folder.root(), kCodes);
    if (!writer) return failed(writer.error());
    if (auto written = writer->write(std::as_bytes(std::span(std::string_view("content")))); !written) return written;
    before_publish();
    auto published = std::move(*writer).publish(folder.path("target"));
    if (!published) return failed(published.error());
    return {};
}

const std::vector<FailingWrite> kFailingWrites = {
    {"the temporary file's folder is missing",
     [](const ClientFolder& folder) -> Status {
         auto writer = DurableWriter::create_in(folder.path("missing"), kCodes);
         if (!writer) return failed(writer.error());
         return {};
     },
     {"DOWNLOAD_TEMP_CREATE"},
     {"target"},
     "target",
     "before"},
    {"the disk holds other bytes than were written",
     [](const ClientFolder& folder) { return write_content(folder, [&] { overwrite_temporary_file(folder.root()); }); },
     {"DOWNLOAD_DISK_WRITE", "conteudo relido difere do gravado"},
     {"target"},
     "target",
     "before"},
    {"the rename over the target is refused",
     [](const ClientFolder& folder) {
         // Replaces the file from the test's setup by a folder with content, which the final
         // rename cannot replace. The steps before it succeed, so the failure is that of the
         // rename alone.
         folder.remove("target");
         folder.write("target/inside", "kept");
         return write_content(folder);
     },
     {"DOWNLOAD_REPLACE"},
     {"target"},
     "target/inside",
     "kept"},
};

TEST(DurableWriter, EachFailingStepFailsWithItsCallersCodeAndLeavesNoTemporaryFile) {
    for (const FailingWrite& write : kFailingWrites) {
        SCOPED_TRACE(write.name);
        const ClientFolder folder(ClientFolder::Contents::empty);
        folder.write("target", "before");
        const Status outcome = write.run(folder);
        ASSERT_FALSE(outcome);
        const std::vector<std::string> chain = error_chain(outcome.error());
        // Has to stop the test when the chain is too short: the range built next would otherwise
        // reach past its end.
        ASSERT_GE(chain.size(), write.outer_links.size());
        EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + write.outer_links.size()), write.outer_links)
            << full_text(outcome.error());
        EXPECT_EQ(names_in(folder.root()), write.names_left);
        EXPECT_EQ(folder.read(write.kept_file), write.kept_content);
    }
}

TEST(DurableWriter, AStepWithoutACodeFailsWithThePlainSystemError) {
    const ClientFolder folder(ClientFolder::Contents::empty);
    folder.write("target/inside", "kept");
    // Only the create step has a code, so the refused rename returns the system error as a single
    // link. The same refusal with kCodes has DOWNLOAD_REPLACE as its outermost link.
    auto writer = DurableWriter::create_in(folder.root(), {.create = FailureCode::DownloadTempCreate});
    ASSERT_TRUE(writer) << full_text(writer.error());
    const auto published = std::move(*writer).publish(folder.path("target"));
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().links().size(), 1u) << full_text(published.error());
    EXPECT_EQ(os_codes(published.error()).size(), 1u);
    EXPECT_EQ(names_in(folder.root()), std::vector<std::string>{"target"});

    // Opening a missing file with open_filled also gives a single link, although all the codes are
    // passed.
    const auto missing = DurableWriter::open_filled(folder.path("missing"), kCodes);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().links().size(), 1u) << full_text(missing.error());
}

// The span only points into the text, so the characters have to outlive it; the callers pass parts
// of string literals.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

// A part file is written by one writer, stays when it goes, and is completed by another that takes
// the digest of the kept bytes from the disk, as they are there now; bytes past the kept ones are
// written over. The digest returned is that of every byte published.
TEST(DurableWriter, APartFileIsContinuedByTheNextWriterAndProvenWhole) {
    struct Case {
        const char* name;
        const char* on_disk;  // the part file as the second writer finds it
        std::uint64_t kept;
        const char* target;
    };
    // In the second case 4 bytes are kept, so ent is written over XXX and gives content. In the
    // third, the disk holds cOnte instead of the conte first written; the digest must then be that
    // of cOntent, which a digest remembered from the first writer could not give.
    const Case cases[] = {
        {"continued after its bytes", "conte", 5, "content"},
        {"continued before bytes that go", "contXXX", 4, "content"},
        {"continued after bytes changed on disk", "cOnte", 5, "cOntent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientFolder folder(ClientFolder::Contents::empty);
        {
            // The inner block ends the first writer's life before the part file is changed and
            // opened again, as between two runs of a program.
            auto first = DurableWriter::create_part(folder.path("target.part"), kCodes);
            ASSERT_TRUE(first) << full_text(first.error());
            ASSERT_TRUE(first->write(bytes_of("conte")));
            EXPECT_EQ(first->written_size(), 5u);
            ASSERT_TRUE(first->flush());
        }
        EXPECT_EQ(folder.read("target.part"), "conte") << "the part stays when its writer goes";
        folder.write("target.part", c.on_disk);

        auto second = DurableWriter::continue_part(folder.path("target.part"), c.kept, kCodes);
        ASSERT_TRUE(second) << full_text(second.error());
        // The count starts at the kept bytes, not at zero and not at the size on disk, which is 7
        // in the second case.
        EXPECT_EQ(second->written_size(), c.kept);
        ASSERT_TRUE(second->write(bytes_of(std::string_view("content").substr(c.kept))));
        const auto published = std::move(*second).publish(folder.path("target"));
        ASSERT_TRUE(published) << full_text(published.error());
        EXPECT_EQ(*published, platform::sha256_hex(std::string_view(c.target)));
        EXPECT_EQ(folder.read("target"), c.target);
        // The part file was renamed and not copied, so its old name is gone.
        EXPECT_EQ(names_in(folder.root()), std::vector<std::string>{"target"});
    }
}

TEST(DurableWriter, APartFileThatCannotBeContinuedFailsWithItsCallersCodes) {
    const ClientFolder folder(ClientFolder::Contents::empty);
    folder.write("short.part", "abc");
    // Keeping zero bytes is no way to start a new part: continue_part needs an existing file, just
    // as create_part refuses one.
    const auto missing = DurableWriter::continue_part(folder.path("missing.part"), 0, kCodes);
    ASSERT_FALSE(missing);
    EXPECT_EQ(error_chain(missing.error()).at(0), "DOWNLOAD_TEMP_CREATE");
    const auto taken = DurableWriter::create_part(folder.path("short.part"), kCodes);
    ASSERT_FALSE(taken);
    EXPECT_EQ(error_chain(taken.error()).at(0), "DOWNLOAD_TEMP_CREATE");
    // The file has 3 bytes and 4 are claimed as kept, so there is nothing to continue from. The
    // system reports no error here; the second link is the writer's own text.
    const auto shorter = DurableWriter::continue_part(folder.path("short.part"), 4, kCodes);
    ASSERT_FALSE(shorter);
    EXPECT_EQ(error_chain(shorter.error()),
              (std::vector<std::string>{"DOWNLOAD_DISK_WRITE", "arquivo parcial menor que o guardado"}));
    EXPECT_EQ(folder.read("short.part"), "abc");
}

}  // namespace
}  // namespace tarvo::test
