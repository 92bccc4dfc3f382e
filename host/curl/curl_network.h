// The network facilities bound to libcurl: a blocking HTTP fetch and download
// tasks that copy one URL into one local file on threads of their own.
#pragma once

#include <memory>
#include <string>

#include "host/network.h"

namespace host::curl {

class CurlNetwork : public Network {
 public:
  struct Options {
    // Pause before a broken or stalled transfer is tried again.
    int retryWaitMs = 5000;
    // Tries after the first one before a task gives up.
    int maxRetries = 999;
    // Tries in a row that get no answer at all (refused, no such host, no
    // reply) before a task gives up: a server that is down is told to the
    // user within seconds instead of after 999 waits. A transfer that broke
    // off after an answer keeps the count above.
    int maxUnansweredRetries = 3;
    // A fetch (catalog, version record) whose server goes silent this long
    // gives up with what came, so its thread ends: without it a server
    // that accepts and never answers would hold the thread for good.
    int fetchStallMs = 30000;
  };

  CurlNetwork();
  explicit CurlNetwork(Options options);

  using Network::HttpFetch;
  std::string HttpFetch(const std::string& url, std::size_t maxBytes) override;
  FetchResult HttpFetchConditional(const std::string& url, std::size_t maxBytes,
                                   const FetchConditions& conditions) override;
  std::unique_ptr<Download> CreateDownload() override;
  // The fetch opens no FTP connection, so there is nothing to close.
  void DisconnectFtp() override;

 private:
  Options options_;
};

}  // namespace host::curl
