// Test support for an area's command tests: a registry the fixture fills
// with that area's commands, run by name with JSON arguments.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/command_registry.h"
#include "core/error.h"

namespace mirel {

class CommandsTest : public ::testing::Test {
 protected:
  nlohmann::json run(std::string_view name, nlohmann::json args = nlohmann::json::object(),
                     const Bytes& bytes = noBytes()) const {
    return registry_.run(name, CommandInput{args, bytes}).json;
  }

  // A command that answers with raw bytes.
  Bytes runBytes(std::string_view name, nlohmann::json args) const {
    auto out = registry_.run(name, CommandInput{args, {}});
    EXPECT_TRUE(out.bytes);
    return out.bytes.value_or(Bytes{});
  }

  // The code of the error the command raises, "" when it succeeds.
  std::string errorCode(std::string_view name, nlohmann::json args) const {
    try {
      run(name, std::move(args));
    } catch (const Error& e) {
      return e.code();
    }
    return "";
  }

  CommandRegistry registry_;
};

}  // namespace mirel
