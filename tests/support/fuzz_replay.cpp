// Replays a fuzz target's seed files through its entry point as an ordinary test. A seed
// that crashes ends the process (and the test counts as failed); a seed folder that is
// missing or empty fails, so the replay can never pass by having nothing to run.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzSeeds, EverySeedRunsCleanly)
{
    namespace fs = std::filesystem;
    const fs::path folder(SIGVANE_FUZZ_SEEDS);
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    int replayed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no seeds in " << folder;
}

TEST(FuzzSeeds, EmptyAndOneByteInputsRunCleanly)
{
    const uint8_t one[1] = {0xFF};
    EXPECT_EQ(LLVMFuzzerTestOneInput(one, 0), 0);
    EXPECT_EQ(LLVMFuzzerTestOneInput(one, 1), 0);
}
