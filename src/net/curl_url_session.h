#pragma once

#include <memory>

#include "net/url_session.h"

namespace moku::net {

// A session over one libcurl multi handle, driven by one network thread of its own.
// Redirects are decided here rather than by libcurl, so every hop passes the scheme check
// and the caller's redirect rule. Destroying the session cancels what still runs.
std::unique_ptr<UrlSession> makeCurlSession(const SessionOptions& options);

}  // namespace moku::net
