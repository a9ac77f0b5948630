/*
 * Checks the catalogue of failure codes in two ways. One test walks every row of kFailureCatalogue
 * and tests the form of its identifier and detail; the other builds failures with fail and
 * compares their full text. The expected texts are written out, so a changed wording in the
 * catalogue has to be changed here too.
 */
#include "failures/failure_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "failures/failure.h"

namespace tarvo::test {
namespace {

bool is_code_text(std::string_view text) {
    if (text.empty() || text.front() < 'A' || text.front() > 'Z') return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The player reads details on any console: plain ASCII, no accented letters, no control codes.
bool is_plain_ascii(std::string_view text) {
    // Bytes of a multi-byte letter fail on either kind of char: where char is signed they are
    // negative and below the space, where it is unsigned they are above the tilde.
    for (char c : text)
        if (c < ' ' || c > '~') return false;
    return true;
}

TEST(FailureCodes, EveryCodeHasOneUniqueIdentifierAndAPlainDetail) {
    std::set<std::string_view> texts;
    for (const FailureCodeInfo& info : kFailureCatalogue) {
        EXPECT_TRUE(is_code_text(info.text)) << info.text;
        EXPECT_TRUE(texts.insert(info.text).second) << "twice: " << info.text;
        EXPECT_TRUE(is_plain_ascii(info.detail)) << info.text;
        // Looking the code up again has to lead back to the same text. As the texts are unique,
        // two rows that share a code would fail here.
        EXPECT_EQ(code_text(info.code), info.text);
    }
}

TEST(FailureCodes, LinkTextsFillTheDetailInOrder) {
    struct Case {
        Failure failure;
        std::string text;
    };
    // A {} inside an inserted text stays as it is and takes no argument, an empty text still
    // leaves the colon and space, and STATE_TOO_LARGE is valid with or without its argument.
    const Case cases[] = {
        {fail<FailureCode::ArgExtra>(), "ARG_EXTRA"},
        {fail<FailureCode::ArgUnknown>("--x"), "ARG_UNKNOWN: --x"},
        {fail<FailureCode::Canceled>(), "CANCELED: nenhum patch novo aplicado"},
        {fail<FailureCode::LockBusy>("a.lock"), "LOCK_BUSY: a.lock; feche o outro atualizador"},
        {fail<FailureCode::ProcessActive>("kelmon.exe"), "PROCESS_ACTIVE: feche kelmon.exe antes de atualizar"},
        {fail<FailureCode::DiskSpace>(std::uint64_t{300}, std::uint64_t{20}),
         "DISK_SPACE: necessita 300 bytes; disponivel 20"},
        {fail<FailureCode::StateUnknown>("TARVO RPG.dat", std::int64_t{-1}),
         "STATE_UNKNOWN: TARVO RPG.dat, indice -1 nao existe no host"},
        {fail<FailureCode::DownloadIncomplete>(5, 7), "DOWNLOAD_INCOMPLETE: recebido 5, esperado 7"},
        {fail<FailureCode::ManifestRow>(3), "MANIFEST_ROW: linha 3 invalida"},
        {fail<FailureCode::RollbackIncomplete>("ROLLBACK_VERIFY: a {} b"),
         "ROLLBACK_INCOMPLETE: ROLLBACK_VERIFY: a {} b; backups preservados; nao abrir jogo"},
        {fail<FailureCode::StateTooLarge>(), "STATE_TOO_LARGE"},
        {fail<FailureCode::StateTooLarge>("TARVO RPG.dat"), "STATE_TOO_LARGE: TARVO RPG.dat"},
        {fail<FailureCode::PathProtected>(""), "PATH_PROTECTED: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(full_text(c.failure), c.text);
        EXPECT_TRUE(outer_code(c.failure).has_value()) << c.text;
    }
}

}  // namespace
}  // namespace tarvo::test
