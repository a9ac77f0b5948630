#pragma once
// The trace's word for each kind of gated change (platform/file_change_gate.h), the same in the
// seams of both systems, and the word the library preloaded on Linux uses for the same call.

#include "platform/file_change_gate.h"

namespace tarvo::test {

inline const char* change_kind_name(platform::file_gate::Change change) {
    using platform::file_gate::Change;
    switch (change) {
        case Change::create: return "create";
        case Change::write: return "write";
        case Change::sync: return "sync";
        case Change::truncate: return "truncate";
        case Change::copy: return "copy";
        case Change::rename: return "rename";
        case Change::unlink: return "unlink";
        case Change::mkdir: return "mkdir";
        case Change::rmdir: return "rmdir";
        case Change::attributes: return "attributes";
    }
    return "change";
}

}  // namespace tarvo::test
