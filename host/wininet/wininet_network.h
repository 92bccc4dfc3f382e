// The network facilities on WinINet (Windows): the download engine's
// transport and the blocking fetch.
#pragma once

#include <memory>
#include <string>

#include "downloads/engine/download_engine.h"
#include "downloads/engine/transport.h"
#include "host/network.h"

namespace host::wininet {

// One GET at a time through WinINet, redirects left to the engine.
class WinInetTransport : public downloads::engine::Transport {
 public:
  std::unique_ptr<downloads::engine::Exchange> NewExchange() override;
  // WinINet ends a chunked body whose connection closed before the last
  // chunk as if it were whole.
  bool ProvesChunkedEnd() const override { return false; }
};

class WinInetNetwork : public Network {
 public:
  WinInetNetwork() = default;
  explicit WinInetNetwork(downloads::engine::EngineOptions options) : options_(options) {}

  using Network::HttpFetch;
  std::string HttpFetch(const std::string& url, std::size_t maxBytes) override;
  FetchResult HttpFetchConditional(const std::string& url, std::size_t maxBytes,
                                   const FetchConditions& conditions) override;
  std::unique_ptr<Download> CreateDownload() override;
  // The fetch opens no FTP connection, so there is nothing to close.
  void DisconnectFtp() override {}

 private:
  downloads::engine::EngineOptions options_;
};

}  // namespace host::wininet
