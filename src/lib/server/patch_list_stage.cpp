#include "server/patch_list_stage.h"

#include "platform/console.h"
#include "server/fetch_manifest.h"

namespace tarvo {

Result<PatchServerAccess> fetch_official_patch_list(std::string_view patch_base_url,
                                                    const std::filesystem::path& repair_dir, EventLog& log) {
    // A console that cannot show the line does not stop the run; the log records every step.
    (void)platform::write_standard_output("Consultando atualizacoes oficiais por HTTPS...\n");
    auto client = build_http_client();
    if (!client) return failed(std::move(client.error()));
    auto manifest = fetch_manifest(*client, patch_base_url, repair_dir, log);
    if (!manifest) return failed(std::move(manifest.error()));
    return PatchServerAccess{std::move(*client), std::move(*manifest)};
}

}  // namespace tarvo
