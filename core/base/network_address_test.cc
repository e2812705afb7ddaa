/*
 * Runs a shared table of addresses through classifyAddress. For every valid non-public row, it
 * also checks that isAllowedAddress refuses the address, unless it is loopback and loopback is
 * allowed.
 */
#include "core/base/network_address.h"

#include <gtest/gtest.h>

#include "core/base/address_cases_for_tests.h"

namespace mirel {
namespace {

using testing::AddressCase;

class ClassifyAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ClassifyAddress, Table) {
  const AddressCase& c = GetParam();
  EXPECT_EQ(classifyAddress(c.address), c.expected);
  // Public rows are allowed either way and invalid rows have no policy to check, so only the class
  // is compared for them.
  if (c.expected == AddressClass::kPublic || c.expected == AddressClass::kInvalid) return;
  EXPECT_FALSE(isAllowedAddress(c.address, false));
  EXPECT_EQ(isAllowedAddress(c.address, true), c.expected == AddressClass::kLoopback);
}

INSTANTIATE_TEST_SUITE_P(Table, ClassifyAddress, ::testing::ValuesIn(testing::addressCases()));

TEST(IsAllowedAddress, LoopbackOnlyWhenAllowed) {
  EXPECT_TRUE(isAllowedAddress("8.8.8.8", false));
  EXPECT_FALSE(isAllowedAddress("127.0.0.1", false));
  EXPECT_TRUE(isAllowedAddress("127.0.0.1", true));
  EXPECT_TRUE(isAllowedAddress("::1", true));
  EXPECT_FALSE(isAllowedAddress("10.0.0.1", true));
  EXPECT_FALSE(isAllowedAddress("169.254.169.254", true));
  EXPECT_FALSE(isAllowedAddress("not-an-address", true));
}

}  // namespace
}  // namespace mirel
