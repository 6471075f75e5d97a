// Upserts into a data table by one key field: a million inserts, then a million updates of the same keys.
// Run with --figures to print one "name: value unit" line per figure. Besides the wall-clock figures, the
// *_cpu_s figures give the process's CPU time (user and system), which stays comparable on a busy shared machine.

#include "common/HeapSettings.h"
#include "dataset/DualSyncTable.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tarnis;

namespace {

constexpr int kRecords = 1'000'000;

std::vector<Value> makeRows(const char* suffix)
{
    std::vector<Value> rows;
    rows.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        Value row = Value::object();
        row["id"] = i;
        row["title"] = "商品 " + std::to_string(i) + suffix;
        row["price"] = i * 0.25;
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Seconds {
    double wall = 0;
    double cpu = 0;
};

double cpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Seconds upsertSeconds(DualSyncTable& table, const std::vector<Value>& rows)
{
    const std::vector<std::string> keys = {"id"};
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuNow();
    for (const auto& row : rows)
        table.addOrUpdate(row, keys, false);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuNow() - cpuStart};
}

} // namespace

int main(int argc, char** argv)
{
    restartWithHeapSettings(argv);
    const bool figures = argc > 1 && std::strcmp(argv[1], "--figures") == 0;
    DualSyncTable table;
    long notifications = 0;
    table.addListener([&] { ++notifications; }); // a task relays every table's notifications
    const Seconds insert = upsertSeconds(table, makeRows(""));
    const Seconds update = upsertSeconds(table, makeRows(" v2"));
    if (table.recordCount() != static_cast<std::size_t>(kRecords)) {
        std::fprintf(stderr, "unexpected record count %zu\n", table.recordCount());
        return 1;
    }
    std::printf("table.upsert_insert_s: %.3f s\n", insert.wall);
    std::printf("table.upsert_update_s: %.3f s\n", update.wall);
    std::printf("table.upsert_insert_cpu_s: %.3f s\n", insert.cpu);
    std::printf("table.upsert_update_cpu_s: %.3f s\n", update.cpu);
    if (!figures)
        std::printf("(%d records, %ld notifications)\n", kRecords, notifications);
    return 0;
}
