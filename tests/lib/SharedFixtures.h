#pragma once

// The meshes and FBX files shared beside the clone (../shared; CI has them). A test that reads them
// skips, naming the folder, only when that folder is absent: a folder that is there with a fixture
// missing or broken fails the test as any broken fixture does.

#include <gtest/gtest.h>

#include <filesystem>

// In a test body (it returns from it): skips the test when `folder` is not a directory.
#define TALVO_SKIP_WITHOUT_SHARED(folder)                                                                   \
  do {                                                                                                      \
    const std::filesystem::path sharedFolder(folder);                                                       \
    if (!std::filesystem::is_directory(sharedFolder))                                                       \
      GTEST_SKIP() << "the shared fixture folder " << sharedFolder.lexically_normal().string()             \
                   << " is absent (it lies beside the clone)";                                              \
  } while (false)
