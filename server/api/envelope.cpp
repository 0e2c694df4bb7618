#include "envelope.h"

#include <nlohmann/json.hpp>

namespace pendrix::api {
namespace {

std::string Build(std::string_view withError, std::string_view retMsg) {
    nlohmann::ordered_json env = nlohmann::ordered_json::object();
    env["WithError"] = withError;
    env["RetMsg"] = retMsg;
    // Replace, not throw, on bytes that are not UTF-8: a reply always goes out.
    return env.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string Envelope(std::string_view retMsg) {
    return Build("False", retMsg);
}
std::string ErrorEnvelope(std::string_view message) {
    return Build("True", message);
}

}  // namespace pendrix::api
