#include "FuzzTargets.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tarnis;

namespace {

// The inputs kept for a target: every crash found so far (fuzz/regressions/<target>/) and the seeds
// (fuzz/corpus/<target>/), in name order.
std::vector<std::filesystem::path> inputsOf(const std::string& target)
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"regressions", "corpus"}) {
        const auto dir = std::filesystem::path(TARNIS_FUZZ_DIR) / folder / target;
        if (!std::filesystem::is_directory(dir))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FuzzReplay : public ::testing::TestWithParam<fuzz::Target> {};

} // namespace

// Each kept input goes through the target's body as the fuzzer ran it; a finding or an escaped failure fails.
TEST_P(FuzzReplay, keptInputsPass)
{
    test::TempAppDir dir;
    const fuzz::Target& target = GetParam();
    const auto files = inputsOf(target.name);
    EXPECT_FALSE(files.empty()) << "no seeds for " << target.name;
    for (const auto& file : files) {
        const std::string bytes = bytesOf(file);
        try {
            EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << file;
        } catch (const fuzz::Finding& finding) {
            ADD_FAILURE() << file << ": " << finding.message;
        } catch (const std::exception& error) {
            ADD_FAILURE() << file << ": escaped: " << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzz::targets().begin(), fuzz::targets().end()),
    [](const ::testing::TestParamInfo<fuzz::Target>& info) { return std::string(info.param.name); });
