// The download engine's transport on libcurl: one GET at a time on a
// reusable handle, driven through a multi handle so that it can be woken and
// cut short from another thread and watched for stalls.
#pragma once

#include <memory>

#include "downloads/engine/transport.h"

namespace host::curl {

class CurlTransport : public downloads::engine::Transport {
 public:
  CurlTransport();
  std::unique_ptr<downloads::engine::Exchange> NewExchange() override;
};

}  // namespace host::curl
