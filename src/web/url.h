#pragma once

// URLs as the URL Standard (WHATWG) parses and writes them out. Web pages, deep links and the
// allow-lists all compare URLs after this normalisation, so it has to match what a browser does.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

namespace url_detail {

// The URL record of the standard: what the parser builds and what a relative reference resolves
// against.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized host; "" is the empty host, nullopt is no host
  std::optional<uint16_t> port;
  bool opaque_path = false;
  std::string opaque;                 // the path when opaque_path
  std::vector<std::string> segments;  // the path otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

}  // namespace url_detail

class Url {
 public:
  // The serialization, which is also the identity of a URL.
  const std::string& href() const { return href_; }
  std::string_view scheme() const { return record_.scheme; }  // without ":"
  std::string_view username() const { return record_.username; }
  std::string_view password() const { return record_.password; }
  // Serialized host (IPv6 in brackets); empty when there is none or it is the empty host.
  std::string_view host() const;
  bool has_host() const { return record_.host.has_value(); }
  // Absent for the scheme's default port.
  std::optional<uint16_t> port() const { return record_.port; }
  std::string_view path() const;  // serialized path
  bool has_opaque_path() const { return record_.opaque_path; }
  std::optional<std::string_view> query() const;     // without "?"
  std::optional<std::string_view> fragment() const;  // without "#"

  // The serialized origin: "scheme://host[:port]" for http(s), ws(s) and ftp (and blob URLs whose
  // path is one of those), "null" for every other URL, whose origin is opaque.
  std::string origin() const;
  // Same tuple origin: scheme, host and port. An opaque origin is never the same as another.
  bool same_origin(const Url& other) const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  explicit Url(url_detail::UrlRecord record);
  void serialize();
  std::optional<std::pair<std::string, std::string>> tuple_origin() const;

  url_detail::UrlRecord record_;
  std::string href_;
  size_t path_begin_ = 0;
  size_t path_end_ = 0;

  friend std::optional<Url> parse_url(std::string_view input, const Url* base);
  friend void append_query_pairs(
      Url& url, std::span<const std::pair<std::string_view, std::string_view>> pairs);
};

// The basic URL parser: the input (UTF-8) resolved against base when given. nullopt is the
// standard's failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Appends (key, value) pairs to the query with the application/x-www-form-urlencoded serializer,
// joined to an existing query with "&". The existing query is kept as it is.
void append_query_pairs(Url& url,
                        std::span<const std::pair<std::string_view, std::string_view>> pairs);

}  // namespace kivo
