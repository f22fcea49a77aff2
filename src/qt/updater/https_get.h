#pragma once

// The updater's one kind of request: an HTTPS GET whose certificate is verified, whose answer
// must have a status from 200 to 299, that gives up after a stall or an overall time-out, and
// whose body may not exceed a cap. It runs on the calling thread, which waits in an event loop
// of its own, so the update thread needs nothing from the GUI thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kivo {

struct HttpsLimits {
  int64_t max_bytes;
  std::chrono::milliseconds stall_timeout;  // no data for this long
  std::chrono::milliseconds total_timeout;  // the whole request
};

inline constexpr HttpsLimits RELEASE_DESCRIPTION_LIMITS{int64_t{1} << 20, std::chrono::seconds(30),
                                                        std::chrono::seconds(60)};
inline constexpr HttpsLimits RELEASE_ARCHIVE_LIMITS{int64_t{512} << 20, std::chrono::seconds(30),
                                                    std::chrono::minutes(30)};

// Needs the application object; callable from any thread.
std::expected<std::vector<uint8_t>, std::string> https_get(const std::string& url,
                                                           const HttpsLimits& limits);

// The same request, with the body written to the file descriptor `fd` as it arrives, so that
// memory does not grow with the body.
std::expected<void, std::string> https_get_to_file(const std::string& url,
                                                   const HttpsLimits& limits, int fd);

}  // namespace kivo
