// Seeds for journal_fuzz: journals written by the tool itself, in every status, with ops of each
// kind, and hand-made variants its reader must accept or refuse.

#include <string>

#include "seed_folder.h"
#include "transaction/journal/journal.h"

namespace {

// Both hashes have 64 hex digits, the length of a SHA-256 written in hex.
const std::string kBefore(64, 'a');
const std::string kAfter = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds the same journal for each status, so the seeds made from it differ only in the status,
// unless the caller changes the ops.
tarvo::Journal sample_journal(tarvo::JournalStatus status) {
    tarvo::Journal journal;
    journal.status = status;
    journal.index = 1135;
    journal.txn = "transactions/1135-aB3xY9";
    // Each op holds the path, whether a backup exists, the hash before and the hash after. The
    // backup flag is true exactly where there is a hash before. The second path has quotes, a tab
    // and a non-ASCII letter, which puts JSON string escaping to the test.
    journal.ops = {
        {"data\\texture\\a.bmp", true, kBefore, kAfter},                  // replaced
        {"novo \"arquivo\"\t\xC3\xA9.txt", false, std::nullopt, kAfter},  // created
        {"old.txt", true, kBefore, std::nullopt},                         // deleted
        {"gone.txt", false, std::nullopt, std::nullopt},                  // deletion of an absent file
        {"Autopatch Tarvo.dat", true, kBefore, kAfter},
    };
    return journal;
}

void generate(const std::filesystem::path& corpus) {
    grf::fuzz::write_seed(corpus, "applying", tarvo::render_journal(sample_journal(tarvo::JournalStatus::applying)));
    grf::fuzz::write_seed(corpus, "completed", tarvo::render_journal(sample_journal(tarvo::JournalStatus::completed)));
    tarvo::Journal empty = sample_journal(tarvo::JournalStatus::rolled_back);
    empty.ops.clear();
    grf::fuzz::write_seed(corpus, "rolled-back-no-ops", tarvo::render_journal(empty));

    // Written by hand so that both hash members are left out altogether, not given as null.
    grf::fuzz::write_seed(corpus, "op-without-hashes",
                          R"({"schema":1,"status":"applying","index":7,"txn":"transactions/7-abcdef",)"
                          R"("ops":[{"relative":"a.txt","backup":false}]})");
    grf::fuzz::write_seed(corpus, "op-extra-member",
                          R"({"schema":1,"status":"applying","index":7,"txn":"transactions/7-abcdef",)"
                          R"("ops":[{"relative":"a.txt","backup":false,"size":3}]})");
    // Differs from the tool's journals in several ways at once: the schema number, the capital in
    // the status, and a transaction path without folder or index.
    grf::fuzz::write_seed(corpus, "schema-2", R"({"schema":2,"status":"Applying","index":1,"txn":"t","ops":[]})");
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
