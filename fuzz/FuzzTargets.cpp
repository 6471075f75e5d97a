/*
 * Keeps the table that ties each fuzz target's name to its function, finds an entry by exact name,
 * and turns a failed check into a thrown Finding.
 */
#include "FuzzTargets.h"

#include <array>

namespace tarnis::fuzz {

void fail(std::string message)
{
    throw Finding {std::move(message)};
}

std::span<const Target> targets()
{
    // Static because the returned span and pointers refer into it. The size must equal the number
    // of entries.
    static constexpr std::array<Target, 10> all {{
        {"task", &fuzzTask},
        {"diagram", &fuzzDiagram},
        {"plugin", &fuzzPlugin},
        {"models", &fuzzModels},
        {"json_readers", &fuzzJsonReaders},
        {"data_path", &fuzzDataPath},
        {"condition", &fuzzCondition},
        {"ecma_pattern", &fuzzEcmaPattern},
        {"browser_script", &fuzzBrowserScript},
        {"xlsx_sheet", &fuzzXlsxSheet},
    }};
    return all;
}

const Target* findTarget(std::string_view name)
{
    for (const auto& target : targets()) {
        if (name == target.name)
            return &target;
    }
    return nullptr;
}

} // namespace tarnis::fuzz
