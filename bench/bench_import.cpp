// Imports 200 000 records of five fields from a spreadsheet and from CSV, both written by this program's own exports:
// reading the file (preview rows), then writing the rows into a keyed table.
// Run with --figures to print one "name: value unit" line per figure; *_cpu_s figures give the process's CPU time,
// which stays comparable on a busy shared machine.

#include "common/HeapSettings.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"
#include "dataset/TableImport.h"
#include "files/FileIO.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

using namespace tarnis;

namespace {

constexpr int kRecords = 200'000;

// Process-wide clock: time spent on other threads of this process counts too, so a CPU figure can
// exceed its wall-clock figure.
double cpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Seconds {
    double wall = 0;
    double cpu = 0;
};

// Runs the work exactly once, so a figure is a single sample, not a best or an average.
template <typename F>
Seconds timed(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuNow();
    work();
    // Braced initialisers are evaluated left to right, so the wall clock is read before the CPU
    // clock, as at the start.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuNow() - cpuStart};
}

// Source and targets share this one schema, so the column names in the exported files match the
// fields that defaultMappings gets for the target.
std::shared_ptr<DualSyncTable> emptyTable()
{
    auto table = std::make_shared<DualSyncTable>("t-bench", std::string("商品"));
    table->fields().push_back(std::make_shared<DataField>("code", DataType::typeString, true));
    table->fields().push_back(std::make_shared<DataField>("title"));
    table->fields().push_back(std::make_shared<DataField>("price", DataType::typeNumber));
    table->fields().push_back(std::make_shared<DataField>("stock", DataType::typeInteger));
    table->fields().push_back(std::make_shared<DataField>("on", DataType::typeBoolean));
    return table;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the temporary folder and the records exist, so a restart has nothing to repeat
    // or leave behind.
    restartWithHeapSettings(argv);
    const bool figures = argc > 1 && std::strcmp(argv[1], "--figures") == 0;
    // Removes the folder with both files when main returns, on the failing path too.
    QTemporaryDir dir;
    auto source = emptyTable();
    Value records = Value::array();
    for (int i = 0; i < kRecords; ++i) {
        // Each code is unique, which the later count of added rows relies on. For i = 7 the record
        // is code "007", price 1.75, stock 7 and on false.
        records.push_back({{"code", "00" + std::to_string(i)}, {"title", "商品 " + std::to_string(i) + " 红色"},
            {"price", i * 0.25}, {"stock", i % 1000}, {"on", i % 2 == 0}});
    }
    source->addOrUpdateRecords(records, {"code"}, false);
    const std::string xlsx = dir.filePath(QStringLiteral("t.xlsx")).toStdString();
    const std::string csv = dir.filePath(QStringLiteral("t.csv")).toStdString();
    exportTableToXlsx(*source, xlsx);
    writeTextFileAtomically(csv, tableToCsv(*source));

    for (const auto& [name, path] : {std::pair {"xlsx", xlsx}, std::pair {"csv", csv}}) {
        ImportRows rows;
        const Seconds read = timed([&] { rows = readImportFile(path); });
        // A new table for each format, built outside both timings: with the first format's rows
        // still in it, the second import would meet existing keys.
        auto target = emptyTable();
        ImportOutcome outcome;
        // Working out the mappings is timed as part of the write.
        const Seconds write = timed([&] { outcome = importRows(*target, rows, defaultMappings(*target, rows.columns)); });
        // A fast but incomplete import must not pass as a good figure. If CSV fails here, the
        // spreadsheet figures are already printed.
        if (outcome.added != static_cast<std::size_t>(kRecords) || !outcome.problems.empty()) {
            std::fprintf(stderr, "%s: %zu added, %zu problems\n", name, outcome.added, outcome.problems.size());
            return 1;
        }
        std::printf("import.%s_read_s: %.3f s\n", name, read.wall);
        std::printf("import.%s_read_cpu_s: %.3f s\n", name, read.cpu);
        std::printf("import.%s_write_s: %.3f s\n", name, write.wall);
    }
    if (!figures)
        std::printf("(%d records of 5 fields)\n", kRecords);
    return 0;
}
