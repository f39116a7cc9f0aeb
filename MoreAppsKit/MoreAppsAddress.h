#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

// The parts of an absolute address "scheme://user:password@host:port/path?query#fragment". Only
// what the feed's rules look at; not a general URL library.
struct MoreAppsAddress {
  // Lowercase.
  std::string scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  // Lowercase; empty when the address has none.
  std::string host;
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // None for text that is not an absolute address with "//" after the scheme, a well-formed host
  // name (letters, digits, "-" and "." between non-empty labels), a numeric port and valid "%"
  // escapes.
  static std::optional<MoreAppsAddress> parse(std::string_view text);
};

// The test an entry's "url" must pass: at most 200 characters of the characters allowed in
// addresses except "?" and "#"; https; a host and nothing of user, password, port, query or
// fragment; the host is the maker's site (or its "www." form) or the store (or a subdomain of it).
bool isAllowedEntryAddress(std::string_view text, std::string_view siteHost,
                           std::string_view storeHost);

// Whether a lowercase host is the maker's site or its "www." form.
bool isSiteHost(std::string_view host, std::string_view siteHost);

}  // namespace vistrel
