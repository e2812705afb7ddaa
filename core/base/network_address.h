// What a connection to a numeric IP address reaches: the check that keeps
// outbound requests away from the machine's own network (loopback, private
// ranges, cloud metadata) whatever spelling the address takes.
#pragma once

#include <string_view>

namespace mirel {

enum class AddressClass {
  kPublic,
  kLoopback,       // 127/8, ::1
  kPrivate,        // 10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7, fec0::/10,
                   // 64:ff9b:1::/48
  kLinkLocal,      // 169.254/16, fe80::/10
  kUnspecified,    // 0/8, ::
  kMulticast,      // 224/4, ff00::/8
  kDocumentation,  // 192.0.2/24, 198.51.100/24, 203.0.113/24, 2001:db8::/32, 3fff::/20
  kReserved,       // 240/4 and the broadcast address, 192.0.0/24, 192.88.99/24,
                   // 198.18/15, Teredo 2001::/32, 2001:2::/48, 100::/64 and
                   // all IPv6 outside 2000::/3 not named above
  kMetadata,       // 169.254.169.254, fd00:ec2::254
  kInvalid,        // not an IP address
};

// Classifies a numeric IPv4 or IPv6 address (no brackets, no zone) by what
// a connection to it reaches. IPv6 forms that carry an IPv4 address take the
// class of that address: IPv4-compatible (::a.b.c.d), IPv4-mapped
// (::ffff:a.b.c.d), IPv4-translated (::ffff:0:a.b.c.d), NAT64 (64:ff9b::/96)
// and 6to4 (2002:aabb:ccdd::/48). Teredo is refused whole: its client
// address is obfuscated and any relay may carry it.
AddressClass classifyAddress(std::string_view address);

// The default address policy: public addresses, plus loopback when allowed.
bool isAllowedAddress(std::string_view address, bool allowLoopback);

}  // namespace mirel
