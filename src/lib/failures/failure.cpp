#include "failures/failure.h"

#include <cassert>
#include <utility>

namespace tarvo {

Failure::Failure(std::vector<FailureLink> links) : links_(std::move(links)) { assert(!links_.empty()); }

FailureLink code_link(FailureCode code, std::initializer_list<std::string> values) {
    const FailureCodeInfo& info = code_info(code);
    std::string text(info.text);
    if (values.size() == 0 && info.detail == "{}") return FailureLink{std::move(text), std::nullopt, code};
    if (!info.detail.empty()) text += ": ";
    const std::string* value = values.begin();
    for (std::size_t at = 0; at < info.detail.size();) {
        if (info.detail.substr(at, 2) == "{}") {
            text += *value++;
            at += 2;
        } else {
            text += info.detail[at++];
        }
    }
    return FailureLink{std::move(text), std::nullopt, code};
}

Failure fail(std::string message) { return Failure({FailureLink{std::move(message), std::nullopt, std::nullopt}}); }

FailureLink os_error_link(const platform::OsError& error) {
    return FailureLink{platform::os_error_message(error.code) + " (os error " + std::to_string(error.code) + ")",
                       error.code, std::nullopt, OsSite{std::string(error.operation), error.path}};
}

Failure fail_os(const platform::OsError& error) { return Failure({os_error_link(error)}); }

Failure with_context(Failure cause, FailureLink outer) {
    std::vector<FailureLink> links;
    links.reserve(cause.links().size() + 1);
    links.push_back(std::move(outer));
    for (const FailureLink& link : cause.links()) links.push_back(link);
    return Failure(std::move(links));
}

Failure with_context(Failure cause, std::string message) {
    return with_context(std::move(cause), FailureLink{std::move(message), std::nullopt, std::nullopt});
}

Failure with_context(const platform::OsError& cause, std::string message) {
    return with_context(fail_os(cause), std::move(message));
}

std::string full_text(const Failure& failure) {
    std::string text;
    const auto& links = failure.links();
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (i != 0) text += ": ";
        text += links[i].text;
    }
    return text;
}

std::string outer_text(const Failure& failure) { return failure.links().front().text; }

std::optional<FailureCode> outer_code(const Failure& failure) { return failure.links().front().code; }

std::vector<std::string> error_chain(const Failure& failure) {
    std::vector<std::string> chain;
    for (const FailureLink& link : failure.links()) chain.push_back(link.text);
    return chain;
}

std::vector<std::int32_t> os_codes(const Failure& failure) {
    std::vector<std::int32_t> codes;
    for (const FailureLink& link : failure.links())
        if (link.os_code) codes.push_back(*link.os_code);
    return codes;
}

std::vector<OsSite> os_sites(const Failure& failure) {
    std::vector<OsSite> sites;
    for (const FailureLink& link : failure.links())
        if (link.os_code) sites.push_back(link.os_site);
    return sites;
}

}  // namespace tarvo
