// Seeds for part_sidecar_fuzz: the bytes the tool writes for a sidecar, and near misses.

#include <string>

#include "seed_folder.h"
#include "server/part_sidecar.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    const std::string url = "https://patch.tarvo.example/direzuzu/data/2026-12-01.thor";
    // The values are the address, the full length, the validator and the bytes already held: here
    // 900 of 1000 MiB.
    grf::fuzz::write_seed(corpus, "written-etag",
                          tarvo::encode_part_sidecar({url, 1048576000, "\"5f3a-1b2c\"", 943718400}));
    // A date stands in place of an entity tag, the length is one past the largest signed 32-bit
    // number, and nothing is held yet.
    grf::fuzz::write_seed(corpus, "written-date",
                          tarvo::encode_part_sidecar({url, 2147483648, "Thu, 17 Dec 2026 20:00:00 GMT", 0}));
    grf::fuzz::write_seed(corpus, "blanks",
                          " {\"url\" : \"" + url + "\", \"length\":10,\"validator\":\"\\\"a\\\"\",\"bytes\":3}\n");
    grf::fuzz::write_seed(corpus, "weak", "{\"bytes\":1,\"length\":2,\"url\":\"u\",\"validator\":\"W/\\\"a\\\"\"}");
    // The JSON escapes decode to a real CR LF inside the validator, which would end a header line
    // early if it were sent.
    grf::fuzz::write_seed(corpus, "line-break",
                          "{\"bytes\":1,\"length\":2,\"url\":\"u\",\"validator\":\"\\\"a\\\"\\r\\n\"}");
    // Three bytes held of a length of two breaks the rule that bytes never exceed length.
    grf::fuzz::write_seed(corpus, "too-many-bytes",
                          "{\"bytes\":3,\"length\":2,\"url\":\"u\",\"validator\":\"\\\"a\\\"\"}");
    grf::fuzz::write_seed(corpus, "repeated",
                          "{\"bytes\":1,\"bytes\":1,\"length\":2,\"url\":\"u\",\"validator\":\"\\\"a\\\"\"}");
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
