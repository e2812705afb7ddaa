// A database opened on its first use and kept for the owner's lifetime.
//
// Concurrent first uses share one open. A failed open is remembered and
// raised again on every later use (the owner has to be recreated to try
// again), unless the owner asked to retry after a failure.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/storage/catalogue.h"
#include "core/storage/database.h"

namespace mirel {

class LazyDatabase {
 public:
  enum class OnFailure { kRemember, kRetry };

  LazyDatabase(std::filesystem::path dir, const DatabaseSchema& schema,
               OnFailure onFailure = OnFailure::kRemember)
      : dir_(std::move(dir)), schema_(&schema), onFailure_(onFailure) {}

  Database& get() {
    std::lock_guard lock(mutex_);
    if (db_) return *db_;
    if (failure_) std::rethrow_exception(failure_);
    try {
      db_ = Database::open(dir_, *schema_);
    } catch (...) {
      if (onFailure_ == OnFailure::kRemember) failure_ = std::current_exception();
      throw;
    }
    return *db_;
  }

 private:
  std::filesystem::path dir_;
  const DatabaseSchema* schema_;
  OnFailure onFailure_;
  std::mutex mutex_;
  std::unique_ptr<Database> db_;
  std::exception_ptr failure_;
};

}  // namespace mirel
