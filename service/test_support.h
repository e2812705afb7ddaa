// Shared by the service's tests: a temporary directory removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/temp_dir_for_tests.h"

namespace mirel::service::testing_support {

using mirel::testing::TempDir;

}  // namespace mirel::service::testing_support
