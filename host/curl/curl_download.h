// The download engine's transport on libcurl: one GET at a time on a
// reusable handle, driven through a multi handle so that it can be woken and
// cut short from another thread and watched for stalls.
#pragma once

#include <memory>

#include "host/engine/transport.h"

namespace host::curl {

class CurlTransport : public engine::Transport {
 public:
  CurlTransport();
  std::unique_ptr<engine::Exchange> NewExchange() override;
};

}  // namespace host::curl
