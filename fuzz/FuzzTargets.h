#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

// The bodies of the fuzz targets: each takes one input and returns 0. The libFuzzer programs (fuzz/FuzzMain.cpp)
// call them, and so does a test of the regular suite that replays fuzz/regressions/ and the seeds.
// A reader's own failure on bad input is the expected outcome; a crash, a sanitizer report or a Finding is not.
namespace tarnis::fuzz {

// A property of a reader that does not hold, such as text written back that does not read the same. Not a
// std::exception, so that the targets' handling of the readers' failures never swallows it.
struct Finding {
    std::string message;
};

[[noreturn]] void fail(std::string message);

inline void check(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

// The text of a stored object as compared between two readings (see StoreFuzz.cpp for what may rightly differ).
std::string written(const nlohmann::ordered_json& value);
// Fails unless the two written forms are the same, saying where they part.
void checkSame(const std::string& again, const std::string& first, const char* what);

int fuzzTask(const std::uint8_t* data, std::size_t size);
int fuzzDiagram(const std::uint8_t* data, std::size_t size);
int fuzzPlugin(const std::uint8_t* data, std::size_t size);
int fuzzModels(const std::uint8_t* data, std::size_t size);
int fuzzJsonReaders(const std::uint8_t* data, std::size_t size);
int fuzzDataPath(const std::uint8_t* data, std::size_t size);
int fuzzCondition(const std::uint8_t* data, std::size_t size);
int fuzzEcmaPattern(const std::uint8_t* data, std::size_t size);
int fuzzBrowserScript(const std::uint8_t* data, std::size_t size);
int fuzzXlsxSheet(const std::uint8_t* data, std::size_t size);

struct Target {
    // Also the folder name under fuzz/corpus/ and fuzz/regressions/, and the program name after "fuzz_".
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};

std::span<const Target> targets();
const Target* findTarget(std::string_view name);

inline std::string inputText(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace tarnis::fuzz
