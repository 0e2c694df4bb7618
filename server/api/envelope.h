#pragma once
// The reply envelope of every call: {"WithError":"False","RetMsg":"..."}.
// RetMsg is always a JSON string; where the game parses a document out of it,
// that document is serialised into the string.

#include <string>
#include <string_view>

namespace pendrix::api {

std::string Envelope(std::string_view retMsg);
std::string ErrorEnvelope(std::string_view message);

}  // namespace pendrix::api
