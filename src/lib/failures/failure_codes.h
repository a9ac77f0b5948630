/*
 * Ties failure numbers to their printed text and to the player's sentence, as a table checked
 * while compiling. An enumerator's value doubles as the index of its row: code_info reads the row
 * at that position without searching, and code_text and code_takes_values go through it. That is
 * why the two lists have to keep the same order, which catalogue_follows_enum_order compares row
 * by row under a static_assert. The number of values a code accepts is not stored but counted from
 * the "{}" marks in its detail, so editing a Portuguese sentence can change how the code must be
 * raised.
 */
#pragma once
// Every failure code the system raises, with the text of the code and the Portuguese detail the
// player reads after it. A code is raised by its enumerator (`fail<FailureCode::LockBusy>(name)`,
// failure.h); its text is spelled here and nowhere else.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvo {

// Values count up from 0 with no explicit numbers, since they serve as indexes into
// kFailureCatalogue: ArgHistory is 0, LockOpen 17, LogParent 21, and the last, CleanupScope, 141.
// A new code goes at the same place in both lists; inserted in the middle, it renumbers those
// after it while the texts stay as they are. The 8-bit base leaves room up to 255.
enum class FailureCode : std::uint8_t {
    // Command line, game folder and the run as a whole
    ArgHistory,
    ArgHistoryUtf8,
    ArgGameDir,
    ArgExtra,
    ArgConflict,
    GameCanonicalize,
    InputClosed,
    GameExeMissingAfterRecovery,
    RecoveryBeforeUpdate,
    FinalHistoryMismatch,
    // The detail is a lone "{}", so this may be raised with one value or with none.
    ArgUnknown,
    // Fixed sentence naming kelmon.exe and DATA.INI, without a "{}": it takes no value.
    GameFolder,
    UnexpectedPanic,
    // The sentence tells the player to run again without --diagnose, so it has to change together
    // with that option's name.
    RecoveryRequired,
    // Its sentence says no new patch was applied, which has to hold wherever this is raised.
    Canceled,
    PatchDownload,
    PatchApply,
    // Locks and running programs
    LockOpen,
    // The value is followed by advice, so the lone-value exception does not apply and exactly one
    // value is needed.
    LockBusy,
    // The value lands inside the sentence ("feche {} antes de atualizar"), which makes no sense
    // without it.
    ProcessActive,
    ProgramGuard,
    // Event log
    LogParent,
    LogOpen,
    // Paths, links, durable writes, hashing and disk space
    PathEmpty,
    PathDevice,
    PathUnsafe,
    PathLink,
    PathMetadata,
    // Raised by write_file_atomic when the target has no parent path; a parent that cannot be
    // created gives the plain system error instead.
    WriteParent,
    WriteTempCreate,
    // Covers the write itself and also the read-back, so it can arrive after the bytes went in
    // without a system error.
    WriteBytes,
    WriteSync,
    // Last of the four codes that write_file_atomic hands to DurableWriter. They are linked
    // without values, which their empty details allow.
    WriteReplace,
    // No volume's mount point is a prefix of the path, so free space could not be looked up; a
    // volume that is too full gives DiskSpace.
    DiskUnknown,
    PathReparse,
    PathNotFile,
    PathProtected,
    HashOpen,
    // Two values: the bytes required, then the bytes available. Both are numbers, and the count
    // alone would not reveal a swap.
    DiskSpace,
    // Patch server: HTTPS client, patch list and downloads
    ManifestLast,
    HttpClient,
    ManifestSizeLimit,
    ManifestUtf8,
    ManifestEmpty,
    ManifestIndex,
    ManifestDuplicateName,
    ManifestName,
    HttpRequest,
    HttpLengthMissing,
    HttpBodyRead,
    DownloadParent,
    DownloadTempCreate,
    DownloadDiskWrite,
    DownloadDiskSync,
    DownloadReplace,
    DownloadOverflow,
    DownloadTooLong,
    DownloadRetriesExhausted,
    ManifestOrder,
    // Needs the one value that fills "linha {} invalida".
    ManifestRow,
    HttpStatus,
    HttpLengthLimit,
    // Two values, received before expected: 600 of 1000 bytes reads "recebido 600, esperado 1000".
    // DiskSpace has the reverse order, the wanted amount first.
    DownloadIncomplete,
    // Launcher history
    StateRevalidate,
    StateNotMonotonic,
    StateTooLarge,
    StateCommitName,
    StateNoCacheCommit,
    StateSelectionInvalid,
    StateConcurrentChange,
    // Fixed sentence: with no history the index is not assumed, and the player is told so.
    StateMissing,
    StateDivergent,
    // Two values, and the second is the index; the first stands at the start of the sentence.
    StateUnknown,
    StateUnreadable,
    // Patch archive entries
    ArchiveEntryRead,
    ArchiveEmptySize,
    ArchiveDecompress,
    ArchiveCompressedTruncated,
    ArchiveSizeMismatch,
    ArchiveEntryLimit,
    // Transaction journal and folders
    JournalSave,
    BackupManifestSave,
    TxnName,
    JournalInvalid,
    JournalDuplicate,
    JournalBackupFlag,
    JournalTransactionPath,
    JournalSchemaStatus,
    JournalTooLarge,
    // Patch planning and validation
    ArchiveOpen,
    ArchiveFileLimit,
    ArchiveCountLimit,
    ArchiveExpandedLimit,
    ArchiveDuplicatePath,
    DataIniChangeBlocked,
    DataIniEncoding,
    ArchiveIntegrity,
    ArchiveCrcMismatch,
    GrfTargetExtension,
    // Its sentence states the rule behind the refusal: an ANSI name is not converted by guessing.
    LooseEncodingUnsupported,
    GrfTargetMissing,
    GrfNotInDataIniChain,
    ArchiveDestination,
    // Staging, backups and copies
    GrfStageCopy,
    GrfStageOpen,
    GrfStageAdd,
    GrfStageRemove,
    GrfStageFinish,
    GrfStageSync,
    GrfStageVerifyOpen,
    GrfStageReadback,
    GrfStageDeleteMismatch,
    BackupSync,
    OpDuplicate,
    CopyParent,
    CopyTempCreate,
    CopyBytes,
    CopySync,
    CopyReplace,
    ExeRetirePathRequired,
    ExeRetireParent,
    ExeRetireRename,
    ExeRestoreRename,
    ExePublishRename,
    ExeRetireAlreadyExists,
    GrfStageReadbackMismatch,
    BackupCopy,
    BackupVerify,
    // Commit
    StageHashMismatch,
    CommitReadbackMismatch,
    CommitConcurrentChange,
    CommitReplace,
    CommitRemove,
    // Tells the player that history and earlier files were preserved; a rollback that did not
    // finish needs RollbackIncomplete instead, which warns against opening the game.
    PatchRolledBack,
    // One value is required, since more than "{}" makes up the detail.
    RollbackIncomplete,
    // Rollback and recovery
    RollbackVerify,
    RollbackRestore,
    RollbackRemoveCreated,
    RecoveryConcurrentChange,
    BackupHashMismatch,
    // Cleanup
    CleanupUnknownFile,
    // Last enumerator. A code added after it without a row still passes
    // catalogue_follows_enum_order, which walks the rows; code_info then has no element at that
    // index.
    CleanupScope,
};

// One code of the catalogue. `detail` is what follows "{code}: " in the link's text: fixed
// Portuguese for the player, in which each "{}" stands for one value given where the failure
// is raised (a name, a path, a number, the text of another failure), in order. An empty detail
// means the code always stands alone. A detail that is one value and nothing else may be left
// out where no value applies ("STATE_TOO_LARGE" alone or with the history's name).
struct FailureCodeInfo {
    // Repeats the row's position so that the order can be checked; code_info does not read it to
    // find the row.
    FailureCode code;
    // Views a string literal, so it stays valid for the whole run and needs no owner.
    std::string_view text;
    std::string_view detail;
};

// In the order of `FailureCode`, one row per code.
inline constexpr auto kFailureCatalogue = std::to_array<FailureCodeInfo>({
    // Command line, game folder and the run as a whole
    {FailureCode::ArgHistory, "ARG_HISTORY", ""},
    {FailureCode::ArgHistoryUtf8, "ARG_HISTORY_UTF8", ""},
    {FailureCode::ArgGameDir, "ARG_GAME_DIR", ""},
    {FailureCode::ArgExtra, "ARG_EXTRA", ""},
    {FailureCode::ArgConflict, "ARG_CONFLICT", ""},
    {FailureCode::GameCanonicalize, "GAME_CANONICALIZE", ""},
    {FailureCode::InputClosed, "INPUT_CLOSED", ""},
    {FailureCode::GameExeMissingAfterRecovery, "GAME_EXE_MISSING_AFTER_RECOVERY", ""},
    {FailureCode::RecoveryBeforeUpdate, "RECOVERY_BEFORE_UPDATE", ""},
    {FailureCode::FinalHistoryMismatch, "FINAL_HISTORY_MISMATCH", ""},
    {FailureCode::ArgUnknown, "ARG_UNKNOWN", "{}"},
    {FailureCode::GameFolder, "GAME_FOLDER", "coloque o reparador na pasta que contem kelmon.exe e DATA.INI"},
    {FailureCode::UnexpectedPanic, "UNEXPECTED_PANIC", "operacao interrompida; conserve backups e execute novamente para recuperar"},
    {FailureCode::RecoveryRequired, "RECOVERY_REQUIRED", "execute novamente sem --diagnose para recuperar antes de atualizar"},
    {FailureCode::Canceled, "CANCELED", "nenhum patch novo aplicado"},
    {FailureCode::PatchDownload, "PATCH_DOWNLOAD", "{}"},
    {FailureCode::PatchApply, "PATCH_APPLY", "{}"},
    // Locks and running programs
    {FailureCode::LockOpen, "LOCK_OPEN", "{}"},
    {FailureCode::LockBusy, "LOCK_BUSY", "{}; feche o outro atualizador"},
    {FailureCode::ProcessActive, "PROCESS_ACTIVE", "feche {} antes de atualizar"},
    {FailureCode::ProgramGuard, "PROGRAM_GUARD", "{}; feche o cliente/launcher"},
    // Event log
    {FailureCode::LogParent, "LOG_PARENT", ""},
    {FailureCode::LogOpen, "LOG_OPEN", ""},
    // Paths, links, durable writes, hashing and disk space
    {FailureCode::PathEmpty, "PATH_EMPTY", ""},
    {FailureCode::PathDevice, "PATH_DEVICE", ""},
    {FailureCode::PathUnsafe, "PATH_UNSAFE", ""},
    {FailureCode::PathLink, "PATH_LINK", ""},
    {FailureCode::PathMetadata, "PATH_METADATA", ""},
    {FailureCode::WriteParent, "WRITE_PARENT", ""},
    {FailureCode::WriteTempCreate, "WRITE_TEMP_CREATE", ""},
    {FailureCode::WriteBytes, "WRITE_BYTES", ""},
    {FailureCode::WriteSync, "WRITE_SYNC", ""},
    {FailureCode::WriteReplace, "WRITE_REPLACE", ""},
    {FailureCode::DiskUnknown, "DISK_UNKNOWN", ""},
    {FailureCode::PathReparse, "PATH_REPARSE", "junction nao permitido"},
    {FailureCode::PathNotFile, "PATH_NOT_FILE", "{}"},
    {FailureCode::PathProtected, "PATH_PROTECTED", "{}"},
    {FailureCode::HashOpen, "HASH_OPEN", "{}"},
    {FailureCode::DiskSpace, "DISK_SPACE", "necessita {} bytes; disponivel {}"},
    // Patch server: HTTPS client, patch list and downloads
    {FailureCode::ManifestLast, "MANIFEST_LAST", ""},
    {FailureCode::HttpClient, "HTTP_CLIENT", ""},
    {FailureCode::ManifestSizeLimit, "MANIFEST_SIZE_LIMIT", ""},
    {FailureCode::ManifestUtf8, "MANIFEST_UTF8", ""},
    {FailureCode::ManifestEmpty, "MANIFEST_EMPTY", ""},
    {FailureCode::ManifestIndex, "MANIFEST_INDEX", ""},
    {FailureCode::ManifestDuplicateName, "MANIFEST_DUPLICATE_NAME", ""},
    {FailureCode::ManifestName, "MANIFEST_NAME", ""},
    {FailureCode::HttpRequest, "HTTP_REQUEST", ""},
    {FailureCode::HttpLengthMissing, "HTTP_LENGTH_MISSING", ""},
    {FailureCode::HttpBodyRead, "HTTP_BODY_READ", ""},
    {FailureCode::DownloadParent, "DOWNLOAD_PARENT", ""},
    {FailureCode::DownloadTempCreate, "DOWNLOAD_TEMP_CREATE", ""},
    {FailureCode::DownloadDiskWrite, "DOWNLOAD_DISK_WRITE", ""},
    {FailureCode::DownloadDiskSync, "DOWNLOAD_DISK_SYNC", ""},
    {FailureCode::DownloadReplace, "DOWNLOAD_REPLACE", ""},
    {FailureCode::DownloadOverflow, "DOWNLOAD_OVERFLOW", ""},
    {FailureCode::DownloadTooLong, "DOWNLOAD_TOO_LONG", ""},
    {FailureCode::DownloadRetriesExhausted, "DOWNLOAD_RETRIES_EXHAUSTED", ""},
    {FailureCode::ManifestOrder, "MANIFEST_ORDER", "indice repetido/fora de ordem"},
    {FailureCode::ManifestRow, "MANIFEST_ROW", "linha {} invalida"},
    {FailureCode::HttpStatus, "HTTP_STATUS", "{}"},
    {FailureCode::HttpLengthLimit, "HTTP_LENGTH_LIMIT", "{}"},
    {FailureCode::DownloadIncomplete, "DOWNLOAD_INCOMPLETE", "recebido {}, esperado {}"},
    // Launcher history
    {FailureCode::StateRevalidate, "STATE_REVALIDATE", ""},
    {FailureCode::StateNotMonotonic, "STATE_NOT_MONOTONIC", ""},
    {FailureCode::StateTooLarge, "STATE_TOO_LARGE", "{}"},
    {FailureCode::StateCommitName, "STATE_COMMIT_NAME", ""},
    {FailureCode::StateNoCacheCommit, "STATE_NO_CACHE_COMMIT", ""},
    {FailureCode::StateSelectionInvalid, "STATE_SELECTION_INVALID", ""},
    {FailureCode::StateConcurrentChange, "STATE_CONCURRENT_CHANGE", "{}"},
    {FailureCode::StateMissing, "STATE_MISSING", "historico ausente; indice nao sera presumido"},
    {FailureCode::StateDivergent, "STATE_DIVERGENT", "historicos diferentes; indique o launcher utilizado"},
    {FailureCode::StateUnknown, "STATE_UNKNOWN", "{}, indice {} nao existe no host"},
    {FailureCode::StateUnreadable, "STATE_UNREADABLE", "{}"},
    // Patch archive entries
    {FailureCode::ArchiveEntryRead, "ARCHIVE_ENTRY_READ", ""},
    {FailureCode::ArchiveEmptySize, "ARCHIVE_EMPTY_SIZE", ""},
    {FailureCode::ArchiveDecompress, "ARCHIVE_DECOMPRESS", ""},
    {FailureCode::ArchiveCompressedTruncated, "ARCHIVE_COMPRESSED_TRUNCATED", ""},
    {FailureCode::ArchiveSizeMismatch, "ARCHIVE_SIZE_MISMATCH", "{}"},
    {FailureCode::ArchiveEntryLimit, "ARCHIVE_ENTRY_LIMIT", "{}"},
    // Transaction journal and folders
    {FailureCode::JournalSave, "JOURNAL_SAVE", ""},
    {FailureCode::BackupManifestSave, "BACKUP_MANIFEST_SAVE", ""},
    {FailureCode::TxnName, "TXN_NAME", ""},
    {FailureCode::JournalInvalid, "JOURNAL_INVALID", ""},
    {FailureCode::JournalDuplicate, "JOURNAL_DUPLICATE", ""},
    {FailureCode::JournalBackupFlag, "JOURNAL_BACKUP_FLAG", ""},
    {FailureCode::JournalTransactionPath, "JOURNAL_TRANSACTION_PATH", ""},
    {FailureCode::JournalSchemaStatus, "JOURNAL_SCHEMA_STATUS", ""},
    {FailureCode::JournalTooLarge, "JOURNAL_TOO_LARGE", ""},
    // Patch planning and validation
    {FailureCode::ArchiveOpen, "ARCHIVE_OPEN", ""},
    {FailureCode::ArchiveFileLimit, "ARCHIVE_FILE_LIMIT", ""},
    {FailureCode::ArchiveCountLimit, "ARCHIVE_COUNT_LIMIT", ""},
    {FailureCode::ArchiveExpandedLimit, "ARCHIVE_EXPANDED_LIMIT", ""},
    {FailureCode::ArchiveDuplicatePath, "ARCHIVE_DUPLICATE_PATH", ""},
    {FailureCode::DataIniChangeBlocked, "DATA_INI_CHANGE_BLOCKED", ""},
    {FailureCode::DataIniEncoding, "DATA_INI_ENCODING", ""},
    {FailureCode::ArchiveIntegrity, "ARCHIVE_INTEGRITY", ""},
    {FailureCode::ArchiveCrcMismatch, "ARCHIVE_CRC_MISMATCH", ""},
    {FailureCode::GrfTargetExtension, "GRF_TARGET_EXTENSION", ""},
    {FailureCode::LooseEncodingUnsupported, "LOOSE_ENCODING_UNSUPPORTED", "nao converter nome ANSI por suposicao"},
    {FailureCode::GrfTargetMissing, "GRF_TARGET_MISSING", "{}"},
    {FailureCode::GrfNotInDataIniChain, "GRF_NOT_IN_DATA_INI_CHAIN", "{}"},
    {FailureCode::ArchiveDestination, "ARCHIVE_DESTINATION", "{}"},
    // Staging, backups and copies
    {FailureCode::GrfStageCopy, "GRF_STAGE_COPY", ""},
    {FailureCode::GrfStageOpen, "GRF_STAGE_OPEN", ""},
    {FailureCode::GrfStageAdd, "GRF_STAGE_ADD", ""},
    {FailureCode::GrfStageRemove, "GRF_STAGE_REMOVE", ""},
    {FailureCode::GrfStageFinish, "GRF_STAGE_FINISH", ""},
    {FailureCode::GrfStageSync, "GRF_STAGE_SYNC", ""},
    {FailureCode::GrfStageVerifyOpen, "GRF_STAGE_VERIFY_OPEN", ""},
    {FailureCode::GrfStageReadback, "GRF_STAGE_READBACK", ""},
    {FailureCode::GrfStageDeleteMismatch, "GRF_STAGE_DELETE_MISMATCH", ""},
    {FailureCode::BackupSync, "BACKUP_SYNC", ""},
    {FailureCode::OpDuplicate, "OP_DUPLICATE", ""},
    {FailureCode::CopyParent, "COPY_PARENT", ""},
    {FailureCode::CopyTempCreate, "COPY_TEMP_CREATE", ""},
    {FailureCode::CopyBytes, "COPY_BYTES", ""},
    {FailureCode::CopySync, "COPY_SYNC", ""},
    {FailureCode::CopyReplace, "COPY_REPLACE", ""},
    {FailureCode::ExeRetirePathRequired, "EXE_RETIRE_PATH_REQUIRED", ""},
    {FailureCode::ExeRetireParent, "EXE_RETIRE_PARENT", ""},
    {FailureCode::ExeRetireRename, "EXE_RETIRE_RENAME", ""},
    {FailureCode::ExeRestoreRename, "EXE_RESTORE_RENAME", ""},
    {FailureCode::ExePublishRename, "EXE_PUBLISH_RENAME", ""},
    {FailureCode::ExeRetireAlreadyExists, "EXE_RETIRE_ALREADY_EXISTS", ""},
    {FailureCode::GrfStageReadbackMismatch, "GRF_STAGE_READBACK_MISMATCH", "{}"},
    {FailureCode::BackupCopy, "BACKUP_COPY", "{}"},
    {FailureCode::BackupVerify, "BACKUP_VERIFY", "{}"},
    // Commit
    {FailureCode::StageHashMismatch, "STAGE_HASH_MISMATCH", ""},
    {FailureCode::CommitReadbackMismatch, "COMMIT_READBACK_MISMATCH", "{}"},
    {FailureCode::CommitConcurrentChange, "COMMIT_CONCURRENT_CHANGE", "{}"},
    {FailureCode::CommitReplace, "COMMIT_REPLACE", "{}"},
    {FailureCode::CommitRemove, "COMMIT_REMOVE", "{}"},
    {FailureCode::PatchRolledBack, "PATCH_ROLLED_BACK", "historico e arquivos anteriores preservados"},
    {FailureCode::RollbackIncomplete, "ROLLBACK_INCOMPLETE", "{}; backups preservados; nao abrir jogo"},
    // Rollback and recovery
    {FailureCode::RollbackVerify, "ROLLBACK_VERIFY", "{}"},
    {FailureCode::RollbackRestore, "ROLLBACK_RESTORE", "{}"},
    {FailureCode::RollbackRemoveCreated, "ROLLBACK_REMOVE_CREATED", "{}"},
    {FailureCode::RecoveryConcurrentChange, "RECOVERY_CONCURRENT_CHANGE", "{}"},
    {FailureCode::BackupHashMismatch, "BACKUP_HASH_MISMATCH", "{}"},
    // Cleanup
    {FailureCode::CleanupUnknownFile, "CLEANUP_UNKNOWN_FILE", ""},
    {FailureCode::CleanupScope, "CLEANUP_SCOPE", ""},
});

// Compares each row's code with its index. Leaving out ArgExtra's row, for example, moves
// ArgConflict (4) to index 3, and the check returns false there; a swapped or doubled row is found
// the same way.
constexpr bool catalogue_follows_enum_order() {
    for (std::size_t i = 0; i < kFailureCatalogue.size(); ++i)
        if (static_cast<std::size_t>(kFailureCatalogue[i].code) != i) return false;
    return true;
}
// Stops the build on a mismatched order, where code_info would otherwise return another code's row
// without any sign.
static_assert(catalogue_follows_enum_order(), "one catalogue row per code, in the order of FailureCode");

// The row of `code`. Used in a constant expression, a code without a row does not compile.
constexpr const FailureCodeInfo& code_info(FailureCode code) { return kFailureCatalogue[static_cast<std::size_t>(code)]; }

constexpr std::string_view code_text(FailureCode code) { return code_info(code).text; }

// Counts the "{}" marks from left to right. For "necessita {} bytes; disponivel {}" find returns
// 10, then 31 when searching from 12, then npos from 33, so the result is 2; an empty detail gives
// 0.
constexpr std::size_t detail_value_count(std::string_view detail) {
    std::size_t count = 0;
    // Stepping by 2 passes the mark just counted; from "at" alone the same one would be found
    // forever. A start equal to the detail's length just yields npos.
    for (std::size_t at = detail.find("{}"); at != std::string_view::npos; at = detail.find("{}", at + 2)) ++count;
    return count;
}

// Whether `code` is raised correctly with `count` values in its detail.
constexpr bool code_takes_values(FailureCode code, std::size_t count) {
    const std::string_view detail = code_info(code).detail;
    // DiskSpace accepts 2 and refuses 0 or 1. PatchApply, whose detail is exactly "{}", accepts 1
    // through the first test and 0 through the second; LockBusy refuses 0 because its detail goes
    // on after the mark.
    return count == detail_value_count(detail) || (count == 0 && detail == "{}");
}

}  // namespace tarvo
