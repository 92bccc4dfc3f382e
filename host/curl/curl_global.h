// libcurl's process-wide set-up, done once before the first handle.
#pragma once

#include "downloads/engine/transport.h"

namespace host::curl {

void EnsureCurlGlobalInit();

// The user agent every request of the program sends.
inline constexpr const char* kUserAgent = downloads::engine::kUserAgent;

}  // namespace host::curl
