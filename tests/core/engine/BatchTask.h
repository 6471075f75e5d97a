#pragma once

// The task the batch tests run, and what they read back.

#include "json/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnis {
class WorkflowTask;
}

namespace tarnis::test {

inline constexpr const char* kBatchTaskId = "c0000000-0000-4000-8000-0000000000b1";

// 读取 the variables → 暂停 (as long as 等待 says) → 加一 (计数 + 1) → 记下 (计数) → 乘积 (因子 × 单价; a factor that
// is no number fails here) → 说明 ("名称=积") → 写入 (the variables as one record of 结果) → 结束.
std::shared_ptr<WorkflowTask> buildBatchTask();
// The whole lines of an output file (a process killed mid-line leaves a part of one at the end).
std::vector<Value> readLines(const std::string& path);
// The lines as a sorted list of their texts, without the durations that differ from run to run.
std::vector<std::string> withoutDurations(const std::vector<Value>& lines);
// "id,名称,因子,等待" and `count` rows keyed k1, k2, ...
std::string rowsCsv(int count, int waitMs, const char* factor = "2");

} // namespace tarnis::test
