/*
 * Runs the whole release stage: download both files, verify them, compare the release with the
 * patch list and the kept serial, save the serial, then log the outcome. fetch_release does the
 * network part and accept_release the decisions, and both pass failures up unlogged.
 * fetch_signed_release is the one place that writes the events, so a rejection is logged once
 * whatever step it came from.
 */
#include "release/release_stage.h"

#include "platform/file.h"
#include "product/product_names.h"
#include "release/kept_serial.h"
#include "release/release_check.h"
#include "release/signature_der.h"

namespace tarvo {
namespace {

// Both files exactly as downloaded. The signature is over the bytes of `text`, so that must not be
// trimmed or converted on the way.
struct FetchedRelease {
    std::string text;
    std::string signature;
};

// One of the two files, read whole; a file above `limit` is `too_large`.
Result<std::string> fetch_release_file(HttpClient& client, std::string_view base_url, std::string_view name,
                                       const std::filesystem::path& repair_dir, std::uint64_t limit, Failure too_large,
                                       EventLog& log, std::chrono::milliseconds retry_pause_step) {
    const std::filesystem::path destination = repair_dir / product::kDownloadsFolder / name;
    // Base address and name are joined with nothing between them, so `base_url` has to bring its
    // own final slash.
    if (auto downloaded =
            download_file(client, std::string(base_url) + std::string(name), destination, log, retry_pause_step);
        !downloaded)
        return failed(with_context<FailureCode::ReleaseDownload>(std::move(downloaded.error()), name));
    // Two different failures follow: an error means that the file could not be read, an empty
    // optional that it is larger than `limit`. The limit applies to this reading; download_file is
    // not given it.
    auto content = platform::read_whole_file_up_to(destination, limit);
    if (!content) return failed(with_context<FailureCode::ReleaseDownload>(fail_os(content.error()), name));
    if (!*content) return failed(std::move(too_large));
    return std::move(**content);
}

Result<FetchedRelease> fetch_release(HttpClient& client, std::string_view base_url,
                                     const std::filesystem::path& repair_dir, EventLog& log,
                                     std::chrono::milliseconds retry_pause_step) {
    auto text = fetch_release_file(client, base_url, kReleaseFile, repair_dir, kReleaseSizeLimit,
                                   fail<FailureCode::ReleaseSizeLimit>(), log, retry_pause_step);
    if (!text) return failed(std::move(text.error()));
    auto signature = fetch_release_file(
        client, base_url, kReleaseSignatureFile, repair_dir, kDerSignatureLimit,
        with_context<FailureCode::ReleaseSignatureFormat>(fail("DER signature: longer than a P-256 signature")), log,
        retry_pause_step);
    if (!signature) return failed(std::move(signature.error()));
    return FetchedRelease{std::move(*text), std::move(*signature)};
}

// `kept_serial` is the value found before this release was accepted, not the one saved for it; it
// is there for the log.
struct AcceptedRelease {
    Release release;
    std::optional<std::uint64_t> kept_serial;
};

// The order matters: the serial is written last, after signature, list and serial have all passed.
// Saved earlier, a release that is then refused could raise the kept serial and shut out valid
// ones.
Result<AcceptedRelease> accept_release(const FetchedRelease& fetched, const platform::P256PublicKey& key,
                                       const Manifest& manifest, const std::filesystem::path& repair_dir) {
    auto release = verify_release(fetched.text, fetched.signature, key);
    if (!release) return failed(std::move(release.error()));
    if (auto agrees = check_release_agrees(*release, manifest); !agrees) return failed(std::move(agrees.error()));
    auto kept = read_kept_serial(repair_dir);
    if (!kept) return failed(std::move(kept.error()));
    if (auto newer = check_serial_not_older(release->serial, *kept); !newer) return failed(std::move(newer.error()));
    // Writes only when the serial rises or none was kept. With 7 kept, a release of 7 leaves the
    // file alone and one of 8 replaces it.
    if (!*kept || **kept < release->serial)
        if (auto saved = keep_serial(repair_dir, release->serial); !saved) return failed(std::move(saved.error()));
    return AcceptedRelease{std::move(*release), *kept};
}

}  // namespace

Result<Release> fetch_signed_release(HttpClient& client, std::string_view base_url,
                                     const std::filesystem::path& repair_dir, const platform::P256PublicKey& key,
                                     const Manifest& manifest, EventLog& log,
                                     std::chrono::milliseconds retry_pause_step) {
    auto fetched = fetch_release(client, base_url, repair_dir, log, retry_pause_step);
    // A failed download is put into the same Result type as a refused release, so the branch below
    // logs both.
    auto accepted = fetched ? accept_release(*fetched, key, manifest, repair_dir)
                            : Result<AcceptedRelease>(failed(std::move(fetched.error())));
    if (!accepted) {
        // If the event cannot be written, the log's failure is returned in place of the rejection.
        if (auto logged = log_failure(log, "release_rejected", accepted.error()); !logged)
            return failed(std::move(logged.error()));
        return failed(std::move(accepted.error()));
    }
    EventDetails details{{"patches", accepted->release.patches.size()},
                         {"result", "signature_valid"},
                         {"serial", accepted->release.serial}};
    // The key is present even for a first release, with null as its value.
    details["kept_serial"] = accepted->kept_serial ? nlohmann::json(*accepted->kept_serial) : nlohmann::json(nullptr);
    // A failed log write fails the stage although the serial is already kept. A later run can
    // still accept the same release, because an equal serial passes.
    if (auto logged = log_event(log, "release_verified", std::move(details)); !logged)
        return failed(std::move(logged.error()));
    return std::move(accepted->release);
}

}  // namespace tarvo
