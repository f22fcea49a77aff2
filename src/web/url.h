#pragma once

// URLs as the URL Standard (WHATWG) parses and writes them out. Web pages, deep links and the
// allow-lists all compare URLs after this normalisation, so it has to match what a browser does.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kivo {

namespace url_detail {
struct UrlRecord;
}  // namespace url_detail

// A parsed URL: its serialization and where each component sits in it.
class Url {
 public:
  // The serialization, which is also the identity of a URL.
  const std::string& href() const { return href_; }
  std::string_view scheme() const { return part(0, scheme_end_); }  // without ":"
  std::string_view username() const { return part(username_begin_, username_end_); }
  std::string_view password() const { return part(password_begin_, password_end_); }
  // Serialized host (IPv6 in brackets); empty when there is none or it is the empty host.
  std::string_view host() const { return part(host_begin_, host_end_); }
  bool has_host() const { return has_host_; }
  // Absent for the scheme's default port.
  std::optional<uint16_t> port() const { return port_; }
  std::string_view path() const { return part(path_begin_, path_end_); }  // serialized path
  bool has_opaque_path() const { return opaque_path_; }
  std::optional<std::string_view> query() const;     // without "?"
  std::optional<std::string_view> fragment() const;  // without "#"

  // The serialized origin: "scheme://host[:port]" for http(s), ws(s) and ftp (and blob URLs whose
  // path is one of those), "null" for every other URL, whose origin is opaque.
  std::string origin() const;
  // Same tuple origin: scheme, host and port. An opaque origin is never the same as another.
  bool same_origin(const Url& other) const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  static constexpr size_t NONE = std::string_view::npos;

  Url() = default;
  void serialize(const url_detail::UrlRecord& record);
  std::string_view part(size_t begin, size_t end) const {
    return std::string_view(href_.data() + begin, end - begin);
  }
  size_t query_end() const { return fragment_begin_ == NONE ? size() : fragment_begin_ - 1; }
  size_t size() const { return href_.size(); }
  std::optional<std::pair<std::string, std::string>> tuple_origin() const;

  std::string href_;
  // Offsets into href_. An absent username, password or host is an empty range; an absent query
  // or fragment has NONE as its start, which is just after its "?" or "#".
  size_t scheme_end_ = 0;
  size_t username_begin_ = 0;
  size_t username_end_ = 0;
  size_t password_begin_ = 0;
  size_t password_end_ = 0;
  size_t host_begin_ = 0;
  size_t host_end_ = 0;
  size_t path_begin_ = 0;
  size_t path_end_ = 0;
  size_t query_begin_ = NONE;
  size_t fragment_begin_ = NONE;
  std::optional<uint16_t> port_;
  bool has_host_ = false;
  bool opaque_path_ = false;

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
