// The Windows build's parts of the download: the WinHTTP GET and CNG's SHA-256.
#pragma once

#include <memory>
#include <string_view>

#include "update/download/download.hpp"

namespace update {

// The GET of one installer up to its 200 status by `answer`, its reads bounded by `transfer`,
// with the download's own failure messages.
core::Result<std::unique_ptr<Source>> open_download(std::string_view url, const Due& answer, const Due& transfer);

DownloadTransport windows_transport();

}  // namespace update
