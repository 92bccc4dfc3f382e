// A network that reaches nothing (every fetch gives an empty body, every
// download task fails at once as if no connection could be made), for checks
// that must not depend on a server; and the network the Windows programs use.
#pragma once

#include <memory>

#include "host/network.h"

namespace host::win32 {

class NullNetwork final : public Network {
 public:
  using Network::HttpFetch;
  std::string HttpFetch(const std::string& url, std::size_t maxBytes) override;
  std::unique_ptr<Download> CreateDownload() override;
  void DisconnectFtp() override {}
};

// The network the Windows programs use: WinINet.
std::unique_ptr<Network> MakeNetwork();

}  // namespace host::win32
