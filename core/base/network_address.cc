/*
 * Classifies a numeric IP address by the network a connection to it would reach, and turns that
 * class into an allow decision. classifyAddress tries the IPv4 parser, then IPv6, and passes the 4
 * or 16 bytes to classifyV4 or classifyV6. Each of these checks prefixes in a fixed order and
 * returns the first match. IPv6 forms that carry an IPv4 address are handed to classifyV4, so
 * every spelling of one IPv4 address gets the same class.
 */
#include "core/base/network_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace mirel {

namespace {

AddressClass classifyV4(const std::array<std::uint8_t, 4>& a) {
  if (a[0] == 169 && a[1] == 254 && a[2] == 169 && a[3] == 254) return AddressClass::kMetadata;
  if (a[0] == 0) return AddressClass::kUnspecified;
  if (a[0] == 127) return AddressClass::kLoopback;
  if (a[0] == 10) return AddressClass::kPrivate;
  if (a[0] == 172 && (a[1] & 0xF0) == 16) return AddressClass::kPrivate;
  if (a[0] == 192 && a[1] == 168) return AddressClass::kPrivate;
  if (a[0] == 100 && (a[1] & 0xC0) == 64) return AddressClass::kPrivate;  // carrier-grade NAT
  if (a[0] == 169 && a[1] == 254) return AddressClass::kLinkLocal;
  if (a[0] == 192 && a[1] == 0 && a[2] == 2) return AddressClass::kDocumentation;
  if (a[0] == 198 && a[1] == 51 && a[2] == 100) return AddressClass::kDocumentation;
  if (a[0] == 203 && a[1] == 0 && a[2] == 113) return AddressClass::kDocumentation;
  if (a[0] == 192 && a[1] == 0 && a[2] == 0) return AddressClass::kReserved;    // protocol use
  if (a[0] == 192 && a[1] == 88 && a[2] == 99) return AddressClass::kReserved;  // 6to4 relays
  if (a[0] == 198 && (a[1] & 0xFE) == 18) return AddressClass::kReserved;       // benchmarking
  if ((a[0] & 0xF0) == 224) return AddressClass::kMulticast;
  if ((a[0] & 0xF0) == 240) return AddressClass::kReserved;  // includes 255.255.255.255
  return AddressClass::kPublic;
}

// Checks the half-open byte range [from, to).
bool allZero(const std::array<std::uint8_t, 16>& a, std::size_t from, std::size_t to) {
  return std::all_of(a.begin() + from, a.begin() + to, [](std::uint8_t b) { return b == 0; });
}

AddressClass embeddedV4(const std::array<std::uint8_t, 16>& a, std::size_t at) {
  return classifyV4({a[at], a[at + 1], a[at + 2], a[at + 3]});
}

// The order is significant: the exact metadata address first, then :: and ::1, then the
// IPv4-carrying forms, then the IPv6 prefixes, with global unicast as the last case.
AddressClass classifyV6(const std::array<std::uint8_t, 16>& a) {
  static constexpr std::array<std::uint8_t, 16> kMetadata = {
      0xfd, 0x00, 0x0e, 0xc2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x54};
  if (a == kMetadata) return AddressClass::kMetadata;
  if (allZero(a, 0, 15) && a[15] == 0) return AddressClass::kUnspecified;
  if (allZero(a, 0, 15) && a[15] == 1) return AddressClass::kLoopback;
  // Forms that a host, a translator or a tunnel turns into an IPv4
  // connection: judged by that IPv4 address.
  if (allZero(a, 0, 12)) return embeddedV4(a, 12);  // IPv4-compatible
  if (allZero(a, 0, 10) && a[10] == 0xff && a[11] == 0xff) return embeddedV4(a, 12);  // mapped
  if (allZero(a, 0, 8) && a[8] == 0xff && a[9] == 0xff && allZero(a, 10, 12)) {
    return embeddedV4(a, 12);  // translated
  }
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b) {
    if (allZero(a, 4, 12)) return embeddedV4(a, 12);  // well-known NAT64 prefix
    // The local-use NAT64 prefix (64:ff9b:1::/48) places the IPv4 address
    // where its operator chose; the rest of the /32 is unassigned.
    if (a[4] == 0 && a[5] == 1) return AddressClass::kPrivate;
    return AddressClass::kReserved;
  }
  if (a[0] == 0x20 && a[1] == 0x02) return embeddedV4(a, 2);  // 6to4
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x00 && a[3] == 0x00) {
    return AddressClass::kReserved;  // Teredo
  }
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x00 && a[3] == 0x02 && a[4] == 0 && a[5] == 0) {
    return AddressClass::kReserved;  // benchmarking
  }
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) {
    return AddressClass::kDocumentation;
  }
  if (a[0] == 0x3f && a[1] == 0xff && (a[2] & 0xF0) == 0) return AddressClass::kDocumentation;
  // The mask 0xFE matches 0xFC and 0xFD: fc00::/7.
  if ((a[0] & 0xFE) == 0xFC) return AddressClass::kPrivate;
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return AddressClass::kLinkLocal;
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return AddressClass::kPrivate;  // site-local
  if (a[0] == 0xFF) return AddressClass::kMulticast;
  // Global unicast is 2000::/3; everything else (the discard prefix
  // 100::/64 among it) reaches nothing public.
  if ((a[0] & 0xE0) != 0x20) return AddressClass::kReserved;
  return AddressClass::kPublic;
}

}  // namespace

// The copy gives inet_pton the NUL-terminated string it needs. POSIX inet_pton accepts IPv4 only
// as four dotted-decimal parts, so shorthand or hex spellings fail both parsers and come out
// kInvalid.
AddressClass classifyAddress(std::string_view address) {
  std::string text(address);
  std::array<std::uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return classifyV4(v4);
  std::array<std::uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return classifyV6(v6);
  return AddressClass::kInvalid;
}

// Only kPublic passes, plus kLoopback when allowLoopback is set; every other class, kMetadata and
// kInvalid among them, is refused.
bool isAllowedAddress(std::string_view address, bool allowLoopback) {
  AddressClass kind = classifyAddress(address);
  return kind == AddressClass::kPublic || (allowLoopback && kind == AddressClass::kLoopback);
}

}  // namespace mirel
