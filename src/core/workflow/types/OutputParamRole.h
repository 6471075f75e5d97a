#pragma once

#include <cstdint>

namespace tarnis {

// What an output parameter stands for besides its value; stored by integer code (0, 2, 4, 6).
enum class OutputParamRole {
    normal,
    currentPage,
    lastPage,
    userData,
};

namespace OutputParamRoles {

std::int64_t code(OutputParamRole role);
const char* label(OutputParamRole role);
// ArgumentError "Unknown value: " + code for a code that names no role.
OutputParamRole fromValue(std::int64_t code);

} // namespace OutputParamRoles

} // namespace tarnis
