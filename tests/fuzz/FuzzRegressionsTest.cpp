// Every input kept for a fuzz target (fuzz/regressions/<target>/, inputs
// that once broke it, and the seeds of fuzz/corpus/<target>/) goes through
// the target's own entry, so a fault that comes back shows in every build,
// not only in the clang fuzz lane.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzEntries.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzRegressionsTest : public ::testing::TestWithParam<qzfuzz::Target> {};

TEST_P(FuzzRegressionsTest, KeptInputsAndSeedsHoldEveryProperty)
{
    const fs::path root = fs::path(QZ_SOURCE_DIR) / "fuzz";
    const std::vector<fs::path> seeds = filesIn(root / "corpus" / GetParam().name);
    EXPECT_FALSE(seeds.empty()) << "every target has seeds";
    std::vector<fs::path> inputs = filesIn(root / "regressions" / GetParam().name);
    inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    for (const fs::path& input : inputs) {
        const std::string bytes = contentOf(input);
        const qzfuzz::Finding finding =
            GetParam().entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(finding, "") << input.string();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionsTest, ::testing::ValuesIn(qzfuzz::targets()),
                         [](const ::testing::TestParamInfo<qzfuzz::Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
