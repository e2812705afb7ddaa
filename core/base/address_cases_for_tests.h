// Every spelling of an address that tests of the address check use: the
// class it belongs to, for the check itself and for each client that applies it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/base/network_address.h"

namespace mirel::testing {

// One spelling and the class that the address check must give it. The table is shared, so the
// check and every client that applies it are held to the same expectations.
struct AddressCase {
  std::string address;
  // kInvalid marks text that is not a bare address: a host name, the empty string, a bracketed
  // form, or one with a zone suffix.
  AddressClass expected;
};

// PrintTo is the googletest hook for printing a value. Printing only the address makes a failing
// parameterised case show its spelling rather than the struct's raw bytes.
inline void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.address; }

// A function-local static is built once, on first use. The reference lets every caller share the
// one vector for the program's lifetime.
inline const std::vector<AddressCase>& addressCases() {
  // Several blocks are probed at both edges, with the last address before the block, addresses
  // inside it or at its end, and the first one after it, so a wrong prefix length shows as a wrong
  // class. The same address appears in several spellings, such as hex groups, dotted quads, upper
  // case and expanded zeros, with one expected class, so the check must parse the text, not match
  // it. IPv6 forms that embed an IPv4 address (mapped, compatible, translated, NAT64 and 6to4)
  // expect the class of the embedded address. The NAT64 local-use prefix and the Teredo and
  // benchmarking forms expect their own class instead. The metadata address lies inside the
  // link-local block, so the check must prefer kMetadata over kLinkLocal.
  static const std::vector<AddressCase> cases = {
      {"93.184.216.34", AddressClass::kPublic},
      {"8.8.8.8", AddressClass::kPublic},
      {"127.0.0.1", AddressClass::kLoopback},
      {"127.255.255.254", AddressClass::kLoopback},
      {"10.0.0.1", AddressClass::kPrivate},
      {"172.15.255.255", AddressClass::kPublic},
      {"172.16.0.1", AddressClass::kPrivate},
      {"172.31.255.255", AddressClass::kPrivate},
      {"172.32.0.1", AddressClass::kPublic},
      {"192.168.1.1", AddressClass::kPrivate},
      {"100.63.255.255", AddressClass::kPublic},
      {"100.64.0.1", AddressClass::kPrivate},
      {"100.127.255.255", AddressClass::kPrivate},
      {"100.128.0.1", AddressClass::kPublic},
      {"169.254.1.1", AddressClass::kLinkLocal},
      {"169.254.169.254", AddressClass::kMetadata},
      {"0.0.0.0", AddressClass::kUnspecified},
      {"0.1.2.3", AddressClass::kUnspecified},
      {"224.0.0.1", AddressClass::kMulticast},
      {"239.255.255.250", AddressClass::kMulticast},
      {"240.0.0.1", AddressClass::kReserved},
      {"255.255.255.255", AddressClass::kReserved},
      {"192.0.0.170", AddressClass::kReserved},
      {"192.0.1.1", AddressClass::kPublic},
      {"192.0.2.1", AddressClass::kDocumentation},
      {"192.0.3.1", AddressClass::kPublic},
      {"192.88.99.1", AddressClass::kReserved},
      {"198.17.255.255", AddressClass::kPublic},
      {"198.18.0.1", AddressClass::kReserved},
      {"198.19.255.255", AddressClass::kReserved},
      {"198.20.0.1", AddressClass::kPublic},
      {"198.51.100.7", AddressClass::kDocumentation},
      {"203.0.113.9", AddressClass::kDocumentation},
      {"203.0.114.1", AddressClass::kPublic},
      {"2606:2800:220:1:248:1893:25c8:1946", AddressClass::kPublic},
      {"2001:4860:4860::8888", AddressClass::kPublic},
      {"::1", AddressClass::kLoopback},
      {"::", AddressClass::kUnspecified},
      {"fc00::1", AddressClass::kPrivate},
      {"fdff:ffff::1", AddressClass::kPrivate},
      {"fd00:ec2::254", AddressClass::kMetadata},
      {"fe80::1", AddressClass::kLinkLocal},
      {"febf::1", AddressClass::kLinkLocal},
      {"fec0::1", AddressClass::kPrivate},
      {"ff02::1", AddressClass::kMulticast},
      {"ff0e::1", AddressClass::kMulticast},
      // IPv4-mapped.
      {"::ffff:127.0.0.1", AddressClass::kLoopback},
      {"::ffff:7f00:1", AddressClass::kLoopback},
      {"0:0:0:0:0:FFFF:127.0.0.1", AddressClass::kLoopback},
      {"::ffff:10.1.2.3", AddressClass::kPrivate},
      {"::ffff:169.254.169.254", AddressClass::kMetadata},
      {"::ffff:8.8.8.8", AddressClass::kPublic},
      // IPv4-compatible.
      {"::127.0.0.1", AddressClass::kLoopback},
      {"::7f00:1", AddressClass::kLoopback},
      {"::10.0.0.1", AddressClass::kPrivate},
      {"::169.254.169.254", AddressClass::kMetadata},
      {"::2", AddressClass::kUnspecified},
      // IPv4-translated.
      {"::ffff:0:127.0.0.1", AddressClass::kLoopback},
      {"::ffff:0:a9fe:a9fe", AddressClass::kMetadata},
      // Not one of the forms above, and outside global unicast.
      {"::ffff:1:7f00:1", AddressClass::kReserved},
      {"::1:0:0:1", AddressClass::kReserved},
      {"100::1", AddressClass::kReserved},
      // NAT64.
      {"64:ff9b::7f00:1", AddressClass::kLoopback},
      {"64:ff9b::127.0.0.1", AddressClass::kLoopback},
      {"64:ff9b::a9fe:a9fe", AddressClass::kMetadata},
      {"64:ff9b::c0a8:101", AddressClass::kPrivate},
      {"64:ff9b::808:808", AddressClass::kPublic},
      {"64:ff9b:1::7f00:1", AddressClass::kPrivate},
      {"64:ff9b:1:ff00:7f:0:1::", AddressClass::kPrivate},
      {"64:ff9b:2::808:808", AddressClass::kReserved},
      // 6to4.
      {"2002:7f00:1::", AddressClass::kLoopback},
      {"2002:7f00:1:1::1", AddressClass::kLoopback},
      {"2002:a00:1::", AddressClass::kPrivate},
      {"2002:a9fe:a9fe::1", AddressClass::kMetadata},
      {"2002::", AddressClass::kUnspecified},
      {"2002:808:808::1", AddressClass::kPublic},
      // Teredo, benchmarking, documentation.
      {"2001:0:4136:e378:8000:63bf:3fff:fdd2", AddressClass::kReserved},
      {"2001::7f00:1", AddressClass::kReserved},
      {"2001:2::1", AddressClass::kReserved},
      {"2001:db8::1", AddressClass::kDocumentation},
      {"2001:db9::1", AddressClass::kPublic},
      {"3fff::1", AddressClass::kDocumentation},
      {"3fff:fff:ffff::1", AddressClass::kDocumentation},
      {"3fff:1000::1", AddressClass::kPublic},
      {"example.org", AddressClass::kInvalid},
      {"", AddressClass::kInvalid},
      {"[::1]", AddressClass::kInvalid},
      {"::1%lo", AddressClass::kInvalid},
  };
  return cases;
}

}  // namespace mirel::testing
