// A real database file in a private temporary folder for the database
// benchmarks; the folder goes with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "daemon/database/DatabaseManager.hpp"

namespace pellmark::bench {

class BenchDatabase {
public:
    BenchDatabase() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tolvane-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern.data()) ? pattern : "";
        manager = std::make_shared<DatabaseManager>(folder_ + "/pellmark.db");
    }
    ~BenchDatabase() {
        manager.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    std::shared_ptr<DatabaseManager> manager;

private:
    std::string folder_;
};

} // namespace pellmark::bench
