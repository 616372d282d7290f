/*
 * Checks that FileOperation reads and writes exactly its three lower-case texts and rejects other
 * spellings.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/FileOperation.hpp"

using namespace pellmark;

TEST(FileOperationTests, RawTexts) {
    pellmark::testing::expectRawTexts<FileOperation>(
        {{FileOperation::any, "any"}, {FileOperation::read, "read"}, {FileOperation::write, "write"}},
        {"Read", "WRITE", "Any", "", " read"});
}
