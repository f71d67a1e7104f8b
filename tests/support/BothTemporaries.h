// A temporary folder for tests that run once with each kind of temporary
// file a new file is written to (an unnamed O_TMPFILE, and the hidden named
// file used where the file system has none): the parameter forces the named
// kind. Names() lists what the folder holds, to show nothing was left.
#pragma once

#include "platform/AtomicFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

class TBothTemporariesTest : public TTempFolderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TTempFolderTest::SetUp();
        TAtomicFile::ForceNamedTemporaryForTesting(GetParam());
    }
    void TearDown() override {
        TAtomicFile::ForceNamedTemporaryForTesting(false);
        TTempFolderTest::TearDown();
    }

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Dir))
            names.insert(e.path().filename().string());
        return names;
    }
};
